// Windows: the fixed port names are the system's own devices; the ports and
// USB printers present are what the system's lists hold (the Ports class,
// the serial device map, the LPT names, the USB printer interfaces), merged
// by windows_ports.cpp.
#include <map>
#include <string>

#include "core/download_choices.h"
#include "core/port_inventory.h"
#include "core/windows_ports.h"
#include "platform/port_names.h"
#include "platform/win32/local_devices.h"

namespace kivo {
namespace {

// Each device is opened once, however many names lead to it.
class AccessCache {
public:
    const DeviceAccess& Of(const std::string& device) {
        auto it = seen_.find(device);
        if (it == seen_.end()) {
            it = seen_.emplace(device, CheckDevice(device)).first;
        }
        return it->second;
    }

private:
    std::map<std::string, DeviceAccess> seen_;
};

}  // namespace

PortInventory TakePortInventory() {
    PortInventory inventory;
    AccessCache cache;
    for (const char* name : kPortTexts) {
        if (!win::IsDevicePortName(name)) {
            continue;  // USB and the network have no device of their own
        }
        NamedPort port;
        port.name = name;
        port.device = name;
        port.access = cache.Of(port.device);
        inventory.named.push_back(std::move(port));
    }

    WindowsDeviceLists lists;
    lists.serial_map = win::win32::ListComPorts();
    lists.parallel_names = win::win32::ListParallelPorts();
    lists.ports_class = win::win32::ListPortsClassDevices();
    lists.usb_printers = win::win32::ListUsbPrinters();
    AddWindowsDevices(lists, [&cache](const std::string& device) { return cache.Of(device); }, inventory);
    return inventory;
}

}  // namespace kivo
