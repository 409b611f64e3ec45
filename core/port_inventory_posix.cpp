/*
 * Builds the list of ports and devices on a POSIX system. TakePortInventory first resolves the
 * fixed port names to device paths, then goes through the serial and printer devices present and
 * has Plugged match them against those names, so the named ports must be complete before the
 * devices are read. One AccessCache serves the whole call, giving a device path the same access
 * result wherever it appears.
 */
#include "core/port_inventory.h"

#include <sys/stat.h>

#include <map>
#include <string_view>

#include "core/download_choices.h"
#include "platform/port_names.h"
#include "platform/posix/local_devices.h"
#include "platform/posix/posix_backend.h"
#include "platform/posix/usb_printers.h"
#include "protocol/links.h"

namespace kivo {
namespace {

// Two paths reach the same device when they are the same node (a settings
// entry may name a link such as /dev/serial/by-id/...) or nodes of the same
// device number.
bool SameDevice(const std::string& a, const std::string& b) {
    // Equal paths match even when nothing exists there, which the stat calls below would refuse.
    if (a == b) {
        return true;
    }
    struct stat sa {};
    struct stat sb {};
    // stat follows links, so a link and its target give the same device and inode numbers.
    if (::stat(a.c_str(), &sa) != 0 || ::stat(b.c_str(), &sb) != 0) {
        return false;
    }
    if (sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino) {
        return true;
    }
    // Separate nodes can lead to one driver device: two character nodes with the number 4:64
    // differ in inode but agree in st_rdev. The type is tested first, as st_rdev has a meaning
    // only for device nodes.
    return S_ISCHR(sa.st_mode) && S_ISCHR(sb.st_mode) && sa.st_rdev == sb.st_rdev;
}

// Each device is looked at once, however many names lead to it; none is
// opened (CheckDevice).
class AccessCache {
public:
    const DeviceAccess& Of(const std::string& device) {
        auto it = seen_.find(device);
        if (it == seen_.end()) {
            // The key is the path as written, so a link and its target are looked up separately.
            // References into a std::map stay valid when later entries are added.
            it = seen_.emplace(device, CheckDevice(device)).first;
        }
        return it->second;
    }

private:
    std::map<std::string, DeviceAccess> seen_;
};

// Copies what the system reports and collects the names of the ports that reach the device;
// several names may lead to it, or none.
PluggedDevice Plugged(const win::posix::LocalDevice& d, const std::vector<NamedPort>& named,
                      AccessCache& cache) {
    PluggedDevice p;
    p.path = d.devnode;
    p.kind = win::posix::KindName(d.kind);
    p.maker = d.maker;
    p.model = d.model;
    p.serial = d.serial;
    for (const NamedPort& port : named) {
        if (SameDevice(port.device, d.devnode)) {
            p.ports.push_back(port.name);
        }
    }
    p.access = cache.Of(d.devnode);
    return p;
}

}  // namespace

PortInventory TakePortInventory() {
    PortInventory inventory;
    AccessCache cache;
    win::posix::PosixBackend& backend = win::posix::ThePosixBackend();
    for (const char* name : kPortTexts) {
        if (!win::IsDevicePortName(name)) {
            continue;  // USB and the network have no device of their own
        }
        NamedPort port;
        port.name = name;
        port.device = backend.PortDevice(name);
        port.access = cache.Of(port.device);
        inventory.named.push_back(std::move(port));
    }

    for (const win::posix::LocalDevice& d : win::posix::EnumerateSerialDevices()) {
        inventory.serial.push_back(Plugged(d, inventory.named, cache));
    }

    // Taken once before the loop: it gives the interface count and is searched again for each USB
    // printer below.
    const std::vector<win::posix::UsbPrinter> printers = win::posix::EnumerateUsbPrinters();
    inventory.usb_printers = printers.size();
    for (const win::posix::LocalDevice& d : win::posix::EnumeratePrinterDevices()) {
        PluggedDevice p = Plugged(d, inventory.named, cache);
        // What is not a USB printer goes to the parallel list and skips the family test.
        if (d.kind != win::posix::LocalDeviceKind::UsbPrinter) {
            inventory.parallel.push_back(std::move(p));
            continue;
        }
        // The two lists describe the same printer separately, and the device node joins them.
        // Without a match the interface path stays empty and the printer is not accepted.
        for (const win::posix::UsbPrinter& printer : printers) {
            if (printer.devnode == d.devnode) {
                p.interface_path = printer.interface_path;
                p.accepted = protocol::IsFamilyUsbPath(p.interface_path);
            }
        }
        if (p.accepted) {
            ++inventory.usb_accepted;
            // Replaces the names Plugged found; a printer outside the family keeps those.
            p.ports = UsbPortNames(p.interface_path, p.serial);
        }
        inventory.usb.push_back(std::move(p));
    }
    return inventory;
}

}  // namespace kivo
