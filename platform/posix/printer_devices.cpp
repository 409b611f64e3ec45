// Printer devices for the port list: the lp driver's devices of parallel ports
// (class "printer") and the usblp driver's devices of USB printers ("usbmisc"
// devices named lpN below a USB interface).
#include <libudev.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/posix/device_identity.h"
#include "platform/posix/local_devices.h"
#include "platform/posix/natural_order.h"
#include "platform/posix/udev_devices.h"

namespace win::posix {
namespace {

void AddDevices(udev* context, const char* subsystem, LocalDeviceKind kind,
                std::vector<LocalDevice>& found) {
    std::vector<UdevDevicePtr> devices;
    if (ScanSubsystem(context, subsystem, {"lp*"}, devices) != 0) {
        return;
    }
    for (const UdevDevicePtr& d : devices) {
        const char* devnode = udev_device_get_devnode(d.get());
        if (devnode == nullptr || *devnode == '\0') {
            continue;
        }
        // usbmisc holds other USB devices' nodes too (hiddev, ...): a usblp
        // device sits below a USB interface.
        if (kind == LocalDeviceKind::UsbPrinter &&
            udev_device_get_parent_with_subsystem_devtype(d.get(), "usb", "usb_interface") ==
                nullptr) {
            continue;
        }
        DeviceIdentity id = IdentityOf(d.get());
        LocalDevice device;
        device.devnode = devnode;
        device.kind = kind;
        device.maker = std::move(id.maker);
        device.model = std::move(id.model);
        device.serial = std::move(id.serial);
        found.push_back(std::move(device));
    }
}

}  // namespace

std::vector<LocalDevice> EnumeratePrinterDevices() {
    std::vector<LocalDevice> found;
    UdevPtr context(udev_new());
    if (!context) {
        return found;
    }
    AddDevices(context.get(), "printer", LocalDeviceKind::Parallel, found);
    AddDevices(context.get(), "usbmisc", LocalDeviceKind::UsbPrinter, found);
    std::sort(found.begin(), found.end(), [](const LocalDevice& a, const LocalDevice& b) {
        return NaturalLess(a.devnode, b.devnode);
    });
    return found;
}

}  // namespace win::posix
