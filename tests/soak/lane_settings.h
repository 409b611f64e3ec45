// A lane's settings file: its two serial ports and its download log in the
// lane's folder, and the [service] section copied from the settings file the
// soak was given (config/kivo.conf by default), so that no value of it is
// written out here.
#pragma once

#include <string>

namespace kivo::soak {

// True when the section gives an answer mask; otherwise `error` says why.
bool SectionHasAnswerMask(const std::string& section, const std::string& source, std::string& error);

struct LaneSettings {
    std::string fault_free_port_path;  // COM1: the line of the printer without a fault
    std::string faulty_port_path;      // COM2: the line of the misbehaving printer
    std::string log_path;
    std::string service_section;
};

// Writes the settings file at `path`; false when it cannot be written.
bool WriteLaneSettings(const std::string& path, const LaneSettings& settings);

}  // namespace kivo::soak
