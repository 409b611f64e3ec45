// Who made a device, what it is and its serial number, as udev knows them: for
// the port list, so that a user can tell one adapter or printer from another.
#pragma once

#include <string>
#include <string_view>

struct udev_device;

namespace win::posix {

struct DeviceIdentity {
    std::string maker;   // "FTDI", "Future Technology Devices International, Ltd"
    std::string model;   // "FT232R USB UART"
    std::string serial;  // "A50285BI"
};

// From the device's own udev properties (the hardware database's names
// first, then the names the device gives itself), else from those of the USB
// device it belongs to, else from that USB device's sysfs strings. Empty
// fields where nothing says.
DeviceIdentity IdentityOf(udev_device* device);

// A name as udev stores it in ID_VENDOR, ID_MODEL or ID_SERIAL_SHORT, where
// each space became '_': with the spaces back, runs of them made one, and
// none at either end.
std::string TextFromUdevName(std::string_view name);

// A name as udev stores it in ID_VENDOR_ENC or ID_MODEL_ENC: with its \xNN
// escapes decoded and surrounding spaces removed.
std::string TextFromUdevEncoded(std::string_view name);

}  // namespace win::posix
