// How kivo-cli puts the settings to use on this system, and where it says
// they are found (its --help).
#pragma once

#include <string>

#include "settings/settings.h"

namespace kivo::cli {

// Where the settings are looked for and the example, for the --help text.
std::string SettingsPlaces();

// Hands the settings to what reads them as values: on Linux, the port
// devices of [ports] to the POSIX backend. On Windows there is nothing to
// hand (the ports are the system's own).
void ApplySettings(const Settings& settings);

}  // namespace kivo::cli
