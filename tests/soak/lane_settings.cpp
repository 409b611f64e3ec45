#include "tests/soak/lane_settings.h"

#include <fstream>

#include "settings/settings.h"

namespace kivo::soak {

bool SectionHasAnswerMask(const std::string& section, const std::string& source, std::string& error) {
    Settings settings;
    SettingsError parse_error;
    if (!ParseSettings(section, source, settings, parse_error)) {
        error = parse_error.Message();
        return false;
    }
    if (!settings.answer_mask) {
        error = source + ": no [service] answer-mask";
        return false;
    }
    return true;
}

bool WriteLaneSettings(const std::string& path, const LaneSettings& s) {
    std::ofstream out(path, std::ios::trunc);
    out << "; Settings of one soak lane.\n"
        << "[ports]\n"
        << "COM1 = " << s.fault_free_port_path << "\n"
        << "COM2 = " << s.faulty_port_path << "\n"
        << "[log]\n"
        << "path = " << s.log_path << "\n"
        << s.service_section;
    out.close();
    return static_cast<bool>(out);
}

}  // namespace kivo::soak
