// Which device node each port name stands for. The operator picks COM1..COM10
// or LPT1..LPT3 as on Windows; the settings say which node that is on this
// machine (a USB serial adapter is /dev/ttyUSB0, not /dev/ttyS0).
#include "platform/posix/posix_backend.h"

#include "platform/port_names.h"

namespace win::posix {
namespace {

std::string DefaultPortDevice(const std::string& name) {
    if (name.rfind("COM", 0) == 0) {
        return "/dev/ttyS" + std::to_string(std::stoi(name.substr(3)) - 1);
    }
    return "/dev/lp" + std::to_string(std::stoi(name.substr(3)) - 1);
}

}  // namespace

void PosixBackend::SetPortDevice(const std::string& port_name, const std::string& device_path) {
    std::lock_guard lock(mutex_);
    port_devices_[port_name] = device_path;
}

std::string PosixBackend::PortDevice(const std::string& port_name) const {
    if (!IsDevicePortName(port_name)) {
        return {};
    }
    std::lock_guard lock(mutex_);
    auto it = port_devices_.find(port_name);
    return it != port_devices_.end() ? it->second : DefaultPortDevice(port_name);
}

}  // namespace win::posix
