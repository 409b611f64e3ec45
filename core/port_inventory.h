// What the user can download through on this machine now: the fixed port
// names with their devices, and the serial and printer devices that are
// plugged in, each with the port name that reaches it and whether it can be
// opened. kivo-cli's port list shows it as text and as JSON.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "core/port_status.h"
#include "protocol/links.h"

namespace kivo {

// One of the window's port names that opens a device (COM1..COM10, LPT1..LPT3).
struct NamedPort {
    std::string name;    // "COM3"
    std::string device;  // "/dev/ttyUSB0", from the settings or the default
    DeviceAccess access;
};

// A serial or printer device that is present.
struct PluggedDevice {
    std::string path;   // "/dev/ttyUSB0"
    std::string kind;   // "uart", "usb-serial", "usb-acm", "parallel", "usb-printer"
    std::string maker;  // empty where nothing says
    std::string model;
    std::string serial;
    // The port names that reach it: the COM and LPT names whose device it
    // is; for a USB printer the USB link looks for, "USB" and "USB:SERIAL".
    std::vector<std::string> ports;
    DeviceAccess access;
    // USB printers: the path the USB link knows it by, and whether it is one
    // of the family's (the USB link picks only those).
    std::string interface_path;
    bool accepted = false;
    // Windows: the name Device Manager shows it by ("USB Serial Port
    // (COM3)") and its device instance id; empty where the system has none.
    std::string friendly_name;
    std::string instance_id;
};

struct PortInventory {
    std::vector<NamedPort> named;  // in the order of the window's port list
    std::size_t usb_printers = 0;  // USB printer interfaces found
    std::size_t usb_accepted = 0;  // of those, the family's
    std::vector<PluggedDevice> serial;
    std::vector<PluggedDevice> parallel;
    std::vector<PluggedDevice> usb;
    // The devices carry the system's device names (Windows): the JSON gives
    // each its friendly_name and instance_id, null where unknown.
    bool device_manager_names = false;
};

// The port names of a USB printer of the family: "USB" (the first one found)
// and, where its interface path carries a serial number, "USB:SERIAL", which
// reaches this printer only. The serial number is written as the device
// reports it (`serial`) where that is the path's in another case (Windows
// writes the path in small letters).
inline std::vector<std::string> UsbPortNames(const std::string& interface_path, const std::string& serial) {
    std::vector<std::string> names{"USB"};
    const std::string_view in_path = protocol::UsbPathSerial(interface_path);
    if (!in_path.empty()) {
        names.push_back(protocol::kUsbPortPrefix +
                        (protocol::SameUsbSerial(in_path, serial) ? serial : std::string(in_path)));
    }
    return names;
}

// Looks at the ports and devices as they are now (opening each once, without
// touching its settings).
PortInventory TakePortInventory();

}  // namespace kivo
