// Serial devices for the port list. ttyUSB and ttyACM nodes exist only while
// their device is plugged in. ttyS nodes are made for every line the 8250
// driver was built for, most of them with no UART behind; as well-known serial
// libraries do, a ttyS counts only when a driver other than the 8250
// placeholder owns it, or when the serial core found a UART type for it.
#include <libudev.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/posix/device_identity.h"
#include "platform/posix/local_devices.h"
#include "platform/posix/natural_order.h"
#include "platform/posix/udev_devices.h"

namespace win::posix {
namespace {

// The UART types the serial core reports in a port's "type" attribute
// (PORT_* of the kernel's serial_core.h); 0 is "no UART".
const char* UartTypeName(int type) {
    static constexpr const char* kNames[] = {
        nullptr, "8250",  "16450",  "16550",  "16550A", "Cirrus",  "16650", "16650V2",
        "16750", "Startech", "16C950", "16654", "16850",  "RSA",     "NS16550A",
    };
    if (type > 0 && type < static_cast<int>(std::size(kNames))) {
        return kNames[type];
    }
    return nullptr;
}

std::optional<int> UartType(udev_device* tty) {
    const std::optional<std::string> text = Attribute(tty, "type");
    if (!text || text->empty()) {
        return std::nullopt;
    }
    int value = 0;
    for (char c : *text) {
        if (c < '0' || c > '9' || value > 100000) {
            return std::nullopt;
        }
        value = value * 10 + (c - '0');
    }
    return value;
}

// The driver of the hardware behind a tty: the first parent outside the
// serial core's own bus ("serial-base", whose port and controller devices
// newer kernels put between the tty and the hardware).
std::string HardwareDriver(udev_device* tty) {
    for (udev_device* p = udev_device_get_parent(tty); p != nullptr; p = udev_device_get_parent(p)) {
        const char* subsystem = udev_device_get_subsystem(p);
        if (subsystem != nullptr && std::strcmp(subsystem, "serial-base") == 0) {
            continue;
        }
        const char* driver = udev_device_get_driver(p);
        return driver != nullptr ? driver : "";
    }
    return {};
}

// Whether a ttyS has a UART behind it, and its model when it does.
std::optional<std::string> UartOf(udev_device* tty) {
    if (udev_device_get_parent(tty) == nullptr) {
        return std::nullopt;  // a virtual terminal of no hardware
    }
    const std::string driver = HardwareDriver(tty);
    const std::optional<int> type = UartType(tty);
    if (type ? *type == 0 : (driver.empty() || driver == "serial8250")) {
        return std::nullopt;
    }
    if (type) {
        if (const char* name = UartTypeName(*type)) {
            return std::string(name) + " UART";
        }
        return "UART type " + std::to_string(*type);
    }
    return "UART (" + driver + ")";
}

}  // namespace

std::vector<LocalDevice> EnumerateSerialDevices() {
    std::vector<LocalDevice> found;
    UdevPtr context(udev_new());
    if (!context) {
        return found;
    }
    std::vector<UdevDevicePtr> ttys;
    if (ScanSubsystem(context.get(), "tty", {"ttyS*", "ttyUSB*", "ttyACM*"}, ttys) != 0) {
        return found;
    }
    for (const UdevDevicePtr& tty : ttys) {
        const char* devnode = udev_device_get_devnode(tty.get());
        const char* sysname = udev_device_get_sysname(tty.get());
        if (devnode == nullptr || *devnode == '\0' || sysname == nullptr) {
            continue;
        }
        const std::string_view name(sysname);
        LocalDevice device;
        device.devnode = devnode;
        if (name.rfind("ttyUSB", 0) == 0) {
            device.kind = LocalDeviceKind::UsbSerial;
        } else if (name.rfind("ttyACM", 0) == 0) {
            device.kind = LocalDeviceKind::UsbModem;
        } else {
            std::optional<std::string> uart = UartOf(tty.get());
            if (!uart) {
                continue;
            }
            device.kind = LocalDeviceKind::Uart;
            device.model = std::move(*uart);
        }
        DeviceIdentity id = IdentityOf(tty.get());
        device.maker = std::move(id.maker);
        if (!id.model.empty()) {
            device.model = std::move(id.model);
        }
        device.serial = std::move(id.serial);
        found.push_back(std::move(device));
    }
    std::sort(found.begin(), found.end(), [](const LocalDevice& a, const LocalDevice& b) {
        return NaturalLess(a.devnode, b.devnode);
    });
    return found;
}

}  // namespace win::posix
