#include "tests/support/dev_settings.h"

#include <fstream>

namespace kivo::test {

std::string DevelopmentSettingsPath() { return std::string(KIVO_SOURCE_DIR) + "/config/kivo.conf"; }

std::string DevelopmentServiceSection() {
    std::ifstream in(DevelopmentSettingsPath());
    std::string section;
    bool inside = false;
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (!line.empty() && line[0] == '[') inside = line.rfind("[service]", 0) == 0;
        if (inside) section += line + "\n";
    }
    return section;
}

}  // namespace kivo::test
