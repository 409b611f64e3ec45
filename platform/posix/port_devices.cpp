// Which device node each port name stands for. The operator picks COM1..COM10
// or LPT1..LPT3 as on Windows; the settings say which node that is on this
// machine (a USB serial adapter is /dev/ttyUSB0, not /dev/ttyS0). A device
// given by its path for one run is mapped to a name with the descriptor it
// was looked at through, which the name's open then takes.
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

void PosixBackend::SetPortDescriptor(const std::string& port_name, UniqueFd fd) {
    std::lock_guard lock(mutex_);
    port_descriptors_[port_name] = std::move(fd);
}

UniqueFd PosixBackend::TakePortDescriptor(const std::string& port_name) {
    std::lock_guard lock(mutex_);
    auto it = port_descriptors_.find(port_name);
    if (it == port_descriptors_.end()) {
        return UniqueFd();
    }
    UniqueFd fd = std::move(it->second);
    port_descriptors_.erase(it);
    return fd;
}

}  // namespace win::posix
