/*
 * Passes each port and device pair of the settings to the POSIX backend, and supplies the text
 * that lists the settings file's places.
 */
#include "frontend/settings_use.h"

#include "platform/posix/posix_backend.h"

namespace kivo {

const char* SettingsPlacesText() {
    return "$KIVO_CONFIG, $XDG_CONFIG_HOME/kivo/kivo.conf or ~/.config/kivo/kivo.conf, /etc/kivo/kivo.conf";
}

void ApplyPortSettings(const Settings& settings) {
    win::posix::PosixBackend& backend = win::posix::ThePosixBackend();
    for (const auto& [port, device] : settings.ports) backend.SetPortDevice(port, device);
}

}  // namespace kivo
