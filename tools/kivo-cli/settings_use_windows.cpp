#include "tools/kivo-cli/settings_use.h"

namespace kivo::cli {

const char* SettingsPlaces() {
    return "Settings: %KIVO_CONFIG%, else %APPDATA%\\kivo\\kivo.conf, else "
           "%ProgramData%\\kivo\\kivo.conf.";
}

void ApplySettings(const Settings& /*settings*/) {}

}  // namespace kivo::cli
