#include "tools/kivo-cli/settings_use.h"

#include "platform/posix/posix_backend.h"

namespace kivo::cli {

void ApplySettings(const Settings& settings) {
    win::posix::PosixBackend& backend = win::posix::ThePosixBackend();
    for (const auto& [port, device] : settings.ports) {
        backend.SetPortDevice(port, device);
    }
}

}  // namespace kivo::cli
