#include "frontend/settings_use.h"

namespace kivo {

const char* SettingsPlacesText() {
    return "%KIVO_CONFIG%, %APPDATA%\\kivo\\kivo.conf, %ProgramData%\\kivo\\kivo.conf";
}

void ApplyPortSettings(const Settings& /*settings*/) {}

}  // namespace kivo
