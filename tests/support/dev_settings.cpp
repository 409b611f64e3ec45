#include "tests/support/dev_settings.h"

#include <fstream>

namespace kivo::test {

std::string DevelopmentSettingsPath() { return std::string(KIVO_SOURCE_DIR) + "/config/kivo.conf"; }

std::string ServiceSection(const std::string& settings_path) {
    std::ifstream in(settings_path);
    std::string section;
    bool inside = false;
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        const std::size_t first = line.find_first_not_of(" \t");
        if (first != std::string::npos && line[first] == '[') {
            inside = line.compare(first, 9, "[service]") == 0;
        }
        if (inside) section += line + "\n";
    }
    return section;
}

std::string DevelopmentServiceSection() { return ServiceSection(DevelopmentSettingsPath()); }

}  // namespace kivo::test
