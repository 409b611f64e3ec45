// Windows: the fixed port names are the system's own devices; the serial
// ports present are those in the system's serial device map (a USB adapter
// appears there while plugged in, under the COM name Windows gave it), the
// parallel ports those of the LPT names the system defines, the USB
// printers those SetupAPI lists.
#include <map>
#include <string>

#include "core/download_choices.h"
#include "core/port_inventory.h"
#include "platform/port_names.h"
#include "platform/win32/local_devices.h"
#include "protocol/links.h"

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

bool Contains(const std::string& text, const char* part) {
    return text.find(part) != std::string::npos;
}

// What the driver's device name says of the port: the system's own serial
// driver drives UARTs, usbser USB communication-class devices; an adapter's
// own driver (FTDI, Prolific, Silicon Labs, ...) has a name of its own.
const char* KindOfDriver(const std::string& driver) {
    if (Contains(driver, "\\Device\\Serial")) {
        return "uart";
    }
    if (Contains(driver, "USBSER")) {
        return "usb-acm";
    }
    return "usb-serial";
}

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

    for (const win::win32::LocalComPort& com : win::win32::ListComPorts()) {
        PluggedDevice p;
        p.path = com.name;
        p.kind = KindOfDriver(com.driver);
        if (win::IsDevicePortName(com.name)) {
            p.ports.push_back(com.name);  // COM11 and above: no port name of the tool reaches it
        }
        p.access = cache.Of(com.name);
        inventory.serial.push_back(std::move(p));
    }

    for (const win::win32::LocalComPort& lpt : win::win32::ListParallelPorts()) {
        PluggedDevice p;
        p.path = lpt.name;
        p.kind = "parallel";
        if (win::IsDevicePortName(lpt.name)) {
            p.ports.push_back(lpt.name);  // LPT4 and above: no port name of the tool reaches it
        }
        p.access = cache.Of(lpt.name);
        inventory.parallel.push_back(std::move(p));
    }

    for (const std::string& path : win::win32::ListUsbPrinterPaths()) {
        PluggedDevice p;
        p.path = path;
        p.kind = "usb-printer";
        p.interface_path = path;
        // The USB link's own rule: the path begins with the family's prefix.
        p.accepted = path.rfind(protocol::kUsbPathPrefix, 0) == 0;
        p.access = cache.Of(path);
        if (p.accepted) {
            ++inventory.usb_accepted;
            p.ports.push_back("USB");
        }
        ++inventory.usb_printers;
        inventory.usb.push_back(std::move(p));
    }
    return inventory;
}

}  // namespace kivo
