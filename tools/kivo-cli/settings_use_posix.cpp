#include "tools/kivo-cli/settings_use.h"

#include "platform/posix/posix_backend.h"

namespace kivo::cli {

const char* SettingsPlaces() {
    return "Settings: $KIVO_CONFIG, else $XDG_CONFIG_HOME/kivo/kivo.conf, else /etc/kivo/kivo.conf.";
}

void ApplySettings(const Settings& settings) {
    win::posix::PosixBackend& backend = win::posix::ThePosixBackend();
    for (const auto& [port, device] : settings.ports) {
        backend.SetPortDevice(port, device);
    }
}

}  // namespace kivo::cli
