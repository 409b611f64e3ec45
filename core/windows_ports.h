// The port list of Windows, made from the system's own lists
// (platform/win32/local_devices.h): the COM ports of the Ports class merged
// with those of the serial device map, so that a port either of them has
// shows once; the LPT ports of the Ports class merged with the names of the
// device namespace; and the USB printers with the USB link's rule. Plain
// logic over the lists, built on both systems so that its unit tests run on
// both.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "core/port_inventory.h"
#include "platform/win32/local_devices.h"

namespace kivo {

struct WindowsDeviceLists {
    std::vector<win::win32::LocalComPort> serial_map;      // HKLM\HARDWARE\DEVICEMAP\SERIALCOMM
    std::vector<win::win32::LocalComPort> parallel_names;  // the LPTn the device namespace defines
    std::vector<win::win32::PortsClassDevice> ports_class;
    std::vector<win::win32::LocalUsbPrinter> usb_printers;
};

// Whether a device can be opened now: CheckDevice, or a table in tests.
using AccessCheck = std::function<DeviceAccess(const std::string& device)>;

// Fills the inventory's serial, parallel and USB printer lists and its USB
// counts: each port once, in natural order (COM2 before COM10), with what
// SetupAPI holds of it, and the words for a port the system lists but
// cannot open.
void AddWindowsDevices(const WindowsDeviceLists& lists, const AccessCheck& access, PortInventory& inventory);

// A serial port's kind from its driver's device in the map ("\Device\Serial0"),
// its driver service ("usbser") and its instance id ("FTDIBUS\..."), any of
// them empty: "uart", "usb-acm", "usb-serial", or "serial" where none says.
std::string SerialPortKind(const std::string& driver, const std::string& service, const std::string& instance_id);

// The serial number a USB device's instance id ends in
// ("USB\VID_0525&PID_A700\KIVO0001"); empty where the system made the id's
// last part up (it then has '&' in it) or the device is not on USB.
std::string SerialNumberOfInstanceId(const std::string& instance_id);

}  // namespace kivo
