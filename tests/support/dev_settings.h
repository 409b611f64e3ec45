// The development settings (config/kivo.conf) for tests that write their own
// settings files: the [service] section is copied from there, so that no
// test spells out a development value.
#pragma once

#include <string>

namespace kivo::test {

// Path of config/kivo.conf in the source tree.
std::string DevelopmentSettingsPath();

// The [service] section of a settings file, header line included, ending in
// a line feed; empty when the file cannot be read.
std::string ServiceSection(const std::string& settings_path);

// The [service] section of config/kivo.conf.
std::string DevelopmentServiceSection();

}  // namespace kivo::test
