// USB printers found through libudev: which printer-class interfaces are
// present now, and the Windows-style interface path each is known by. Kept
// apart from the SetupAPI calls (device_enumeration.cpp), which hand these
// paths to the engine, and from the printer's I/O (printer_device.h), which
// starts once the path has been opened.
//
// A USB printer shows up as a usbmisc device "lpN" (the usblp driver's node,
// /dev/usb/lpN) below the USB interface it is bound to, which is below the USB
// device. Each one is given the interface path Windows would give it:
//   \\?\usb#vid_xxxx&pid_yyyy#SERIAL#{28d78fad-5a12-11d1-ae5b-0000f803a8c2}
// so that the engine can look for its printers by vendor and product as it
// does on Windows, and open the path it found with CreateFileA.
#include "platform/posix/usb_printers.h"

#include <libudev.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/posix/errno_map.h"
#include "platform/posix/natural_order.h"
#include "platform/posix/no_case.h"
#include "platform/posix/udev_devices.h"

namespace win::posix {
namespace {

// The interface class in the form it takes at the end of an interface path.
constexpr std::string_view kUsbPrintClassText = "{28d78fad-5a12-11d1-ae5b-0000f803a8c2}";

// What a program may append to an interface path when it opens it.
constexpr std::string_view kOpenSuffix = "\\USB0/4";

// USB interface class of printers.
constexpr std::string_view kPrinterInterfaceClass = "07";

// A 16-bit id written as up to four hex digits ("04b8"), as sysfs shows
// idVendor and idProduct.
std::optional<std::uint16_t> ParseHexId(const std::string& text) {
    if (text.empty() || text.size() > 4) {
        return std::nullopt;
    }
    unsigned value = 0;
    for (char c : text) {
        const int digit = std::isdigit(static_cast<unsigned char>(c)) != 0 ? c - '0'
                          : (c >= 'a' && c <= 'f')                      ? c - 'a' + 10
                          : (c >= 'A' && c <= 'F')                      ? c - 'A' + 10
                                                                        : -1;
        if (digit < 0) {
            return std::nullopt;
        }
        value = value * 16 + static_cast<unsigned>(digit);
    }
    return static_cast<std::uint16_t>(value);
}

// The serial number as a part of the interface path: characters that would
// split the path ('#', '\') or that cannot appear in a device instance id
// (controls, spaces, ',' and anything beyond ASCII) become '_'.
std::string PathSafeSerial(const std::string& serial) {
    std::string out = serial;
    for (char& c : out) {
        const auto u = static_cast<unsigned char>(c);
        if (u <= 0x20 || u >= 0x7F || c == '#' || c == '\\' || c == '/' || c == ',') {
            c = '_';
        }
    }
    return out;
}

std::string InterfacePath(std::uint16_t vendor, std::uint16_t product, const std::string& serial) {
    char ids[32];
    std::snprintf(ids, sizeof ids, "vid_%04x&pid_%04x", static_cast<unsigned>(vendor),
                  static_cast<unsigned>(product));
    std::string path = "\\\\?\\usb#";
    path += ids;
    path += '#';
    path += serial;
    path += '#';
    path += kUsbPrintClassText;
    return path;
}

// A printer found, with the name of its USB interface ("1-1.4:1.0").
struct FoundPrinter {
    UsbPrinter printer;
    std::string interface_name;
};

// The printer behind one usbmisc device, or nullopt when it is no USB
// printer-class interface or lacks something needed to name it.
std::optional<FoundPrinter> PrinterOf(udev_device* lp) {
    const char* devnode = udev_device_get_devnode(lp);
    if (devnode == nullptr || *devnode == '\0') {
        return std::nullopt;
    }
    // Parents belong to the child; they are not unreferenced here.
    udev_device* interface =
        udev_device_get_parent_with_subsystem_devtype(lp, "usb", "usb_interface");
    if (interface == nullptr) {
        return std::nullopt;
    }
    const std::optional<std::string> interface_class = Attribute(interface, "bInterfaceClass");
    if (!interface_class || *interface_class != kPrinterInterfaceClass) {
        return std::nullopt;
    }
    udev_device* device = udev_device_get_parent_with_subsystem_devtype(lp, "usb", "usb_device");
    if (device == nullptr) {
        return std::nullopt;
    }
    const std::optional<std::string> vendor_text = Attribute(device, "idVendor");
    const std::optional<std::string> product_text = Attribute(device, "idProduct");
    if (!vendor_text || !product_text) {
        return std::nullopt;
    }
    const std::optional<std::uint16_t> vendor = ParseHexId(*vendor_text);
    const std::optional<std::uint16_t> product = ParseHexId(*product_text);
    if (!vendor || !product) {
        return std::nullopt;
    }

    // Without a serial number the interface's name (bus, port path,
    // configuration and interface: "1-1.4:1.0") names it; it stays the same
    // as long as the printer stays on the same port.
    const char* interface_name = udev_device_get_sysname(interface);
    if (interface_name == nullptr || *interface_name == '\0') {
        return std::nullopt;
    }
    std::string serial;
    if (std::optional<std::string> s = Attribute(device, "serial"); s && !s->empty()) {
        serial = PathSafeSerial(*s);
    } else {
        serial = PathSafeSerial(interface_name);
    }

    FoundPrinter found;
    found.interface_name = interface_name;
    UsbPrinter& printer = found.printer;
    printer.devnode = devnode;
    printer.vendor_id = *vendor;
    printer.product_id = *product;
    printer.serial = std::move(serial);
    printer.interface_path = InterfacePath(printer.vendor_id, printer.product_id, printer.serial);
    return found;
}

}  // namespace

DWORD ScanUsbPrinters(std::vector<UsbPrinter>& printers) {
    printers.clear();
    errno = 0;
    UdevPtr context(udev_new());
    if (!context) {
        return errno != 0 ? ErrorFromErrno(errno) : ERROR_NOT_ENOUGH_MEMORY;
    }
    std::vector<UdevDevicePtr> devices;
    if (const int error = ScanSubsystem(context.get(), "usbmisc", {"lp*"}, devices); error != 0) {
        return ErrorFromErrno(error);
    }

    std::vector<FoundPrinter> found;
    for (const UdevDevicePtr& lp : devices) {
        if (std::optional<FoundPrinter> printer = PrinterOf(lp.get())) {
            found.push_back(std::move(*printer));
        }
    }
    std::sort(found.begin(), found.end(), [](const FoundPrinter& a, const FoundPrinter& b) {
        return NaturalLess(a.printer.devnode, b.printer.devnode);
    });

    // Printers of one model whose firmware gives them all the same serial
    // number would share one path, and only the first could be opened. As
    // Windows names such a twin by where it is plugged in, the later ones
    // are named by their interface instead.
    for (FoundPrinter& f : found) {
        UsbPrinter& printer = f.printer;
        const auto same_path = [&printer](const UsbPrinter& earlier) {
            return EqualsNoCase(earlier.interface_path, printer.interface_path);
        };
        if (std::any_of(printers.begin(), printers.end(), same_path)) {
            printer.serial = PathSafeSerial(f.interface_name);
            printer.interface_path =
                InterfacePath(printer.vendor_id, printer.product_id, printer.serial);
        }
        printers.push_back(std::move(printer));
    }
    return ERROR_SUCCESS;
}

std::string InstanceId(const UsbPrinter& printer) {
    char ids[32];
    std::snprintf(ids, sizeof ids, "USB\\VID_%04X&PID_%04X\\",
                  static_cast<unsigned>(printer.vendor_id),
                  static_cast<unsigned>(printer.product_id));
    return ids + printer.serial;
}

std::vector<UsbPrinter> EnumerateUsbPrinters() {
    std::vector<UsbPrinter> printers;
    if (ScanUsbPrinters(printers) != ERROR_SUCCESS) {
        printers.clear();
    }
    return printers;
}

std::string UsbDeviceNode(const std::string& interface_path) {
    std::string_view wanted(interface_path);
    if (EndsWithNoCase(wanted, kOpenSuffix)) {
        wanted.remove_suffix(kOpenSuffix.size());
    }
    for (const UsbPrinter& printer : EnumerateUsbPrinters()) {
        if (EqualsNoCase(wanted, printer.interface_path)) {
            return printer.devnode;
        }
    }
    return {};
}

}  // namespace win::posix
