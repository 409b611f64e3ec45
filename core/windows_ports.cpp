#include "core/windows_ports.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <string_view>
#include <utility>

#include "platform/port_names.h"
#include "protocol/links.h"

namespace kivo {
namespace {

using win::win32::LocalDeviceIdentity;

char Upper(char c) {
    return static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
}

bool SameNoCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return Upper(x) == Upper(y);
           });
}

bool StartsNoCase(std::string_view text, std::string_view start) {
    return text.size() >= start.size() && SameNoCase(text.substr(0, start.size()), start);
}

bool IsParallelName(const std::string& name) {
    return StartsNoCase(name, "LPT");
}

// COM2 before COM10: the letters, then the number, then the whole name.
bool NaturalBefore(const std::string& a, const std::string& b) {
    auto split = [](const std::string& name) {
        std::size_t digits = name.size();
        while (digits > 0 && std::isdigit(static_cast<unsigned char>(name[digits - 1])) != 0) {
            --digits;
        }
        std::string letters;
        for (std::size_t i = 0; i < digits; ++i) letters += Upper(name[i]);
        const unsigned long number = digits < name.size() ? std::strtoul(name.c_str() + digits, nullptr, 10) : 0UL;
        return std::make_pair(letters, number);
    };
    const auto sa = split(a);
    const auto sb = split(b);
    return sa != sb ? sa < sb : a < b;
}

// One port as the lists know it, before it is looked at.
struct ListedPort {
    std::string name;
    std::string driver;                             // from the serial device map
    const LocalDeviceIdentity* identity = nullptr;  // from the Ports class
};

// The system does not tell com3 from COM3; the list says COM3.
ListedPort& Entry(std::vector<ListedPort>& ports, const std::string& name) {
    std::string upper;
    for (char c : name) upper += Upper(c);
    for (ListedPort& port : ports) {
        if (port.name == upper) return port;
    }
    ports.push_back(ListedPort{upper, {}, nullptr});
    return ports.back();
}

void SetIdentity(PluggedDevice& p, const LocalDeviceIdentity& identity) {
    p.maker = identity.maker;
    p.model = identity.model;
    p.serial = SerialNumberOfInstanceId(identity.instance_id);
    p.friendly_name = identity.friendly_name;
    p.instance_id = identity.instance_id;
}

PluggedDevice PortDevice(const ListedPort& port, const std::string& kind, const AccessCheck& access) {
    PluggedDevice p;
    p.path = port.name;
    p.kind = kind;
    if (win::IsDevicePortName(port.name)) {
        p.ports.push_back(port.name);  // COM11 and LPT4 and above: no port name of the tool reaches them
    }
    if (port.identity != nullptr) {
        SetIdentity(p, *port.identity);
    }
    p.access = access(port.name);
    if (port.identity != nullptr && p.access.status == "missing" && p.access.reason.empty()) {
        // Device Manager has the device, yet nothing opens under its name:
        // its driver has not started, or the device went away just now.
        p.access.reason = "the system lists the port, but no device opens under its name";
        p.access.remedy = "see the port's state in Device Manager; unplug the adapter and plug it in again";
    }
    return p;
}

std::vector<ListedPort> Sorted(std::vector<ListedPort> ports) {
    std::sort(ports.begin(), ports.end(),
              [](const ListedPort& a, const ListedPort& b) { return NaturalBefore(a.name, b.name); });
    return ports;
}

}  // namespace

std::string SerialPortKind(const std::string& driver, const std::string& service, const std::string& instance_id) {
    // The system's own drivers say it: usbser runs USB communication-class
    // devices, Serial the UARTs.
    if (SameNoCase(service, "usbser") || driver.find("USBSER") != std::string::npos) {
        return "usb-acm";
    }
    if (SameNoCase(service, "Serial") || driver.find("\\Device\\Serial") != std::string::npos) {
        return "uart";
    }
    if (!instance_id.empty()) {
        // An adapter's own driver: its device hangs off USB, or off the bus
        // of FTDI's driver.
        const std::string_view bus = std::string_view(instance_id).substr(0, instance_id.find('\\'));
        return SameNoCase(bus, "USB") || SameNoCase(bus, "FTDIBUS") ? "usb-serial" : "serial";
    }
    // Only the map knows it: a driver of its own (FTDI, Prolific, Silicon
    // Labs, ...) names its devices its own way.
    return driver.empty() ? "serial" : "usb-serial";
}

std::string SerialNumberOfInstanceId(const std::string& instance_id) {
    const std::size_t first = instance_id.find('\\');
    const std::size_t second = first == std::string::npos ? first : instance_id.find('\\', first + 1);
    if (second == std::string::npos || !SameNoCase(std::string_view(instance_id).substr(0, first), "USB")) {
        return {};
    }
    const std::string last = instance_id.substr(second + 1);
    if (last.empty() || last.find_first_of("&\\") != std::string::npos) {
        return {};
    }
    return last;
}

void AddWindowsDevices(const WindowsDeviceLists& lists, const AccessCheck& access, PortInventory& inventory) {
    inventory.device_manager_names = true;

    std::vector<ListedPort> serial;
    std::vector<ListedPort> parallel;
    for (const win::win32::PortsClassDevice& device : lists.ports_class) {
        if (device.port_name.empty()) {
            continue;  // no name to open it by (its driver has not given one)
        }
        ListedPort& port = Entry(IsParallelName(device.port_name) ? parallel : serial, device.port_name);
        if (port.identity == nullptr) {
            port.identity = &device.identity;  // two devices under one name: the first
        }
    }
    for (const win::win32::LocalComPort& com : lists.serial_map) {
        Entry(serial, com.name).driver = com.driver;
    }
    for (const win::win32::LocalComPort& lpt : lists.parallel_names) {
        Entry(parallel, lpt.name);
    }

    for (const ListedPort& port : Sorted(std::move(serial))) {
        const std::string kind = port.identity != nullptr
                                     ? SerialPortKind(port.driver, port.identity->service, port.identity->instance_id)
                                     : SerialPortKind(port.driver, {}, {});
        inventory.serial.push_back(PortDevice(port, kind, access));
    }
    for (const ListedPort& port : Sorted(std::move(parallel))) {
        inventory.parallel.push_back(PortDevice(port, "parallel", access));
    }

    for (const win::win32::LocalUsbPrinter& printer : lists.usb_printers) {
        PluggedDevice p;
        p.path = printer.interface_path;
        p.kind = "usb-printer";
        p.interface_path = printer.interface_path;
        p.accepted = protocol::IsFamilyUsbPath(printer.interface_path);
        SetIdentity(p, printer.identity);
        p.access = access(printer.interface_path);
        if (p.accepted) {
            ++inventory.usb_accepted;
            p.ports = UsbPortNames(p.interface_path, p.serial);
        }
        ++inventory.usb_printers;
        inventory.usb.push_back(std::move(p));
    }
}

}  // namespace kivo
