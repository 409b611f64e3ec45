// The USB printer-class interfaces present now, found through libudev: usbmisc
// "lp" devices whose USB interface has class 7. Each gets a Windows-style
// interface path built from its vendor id, product id and serial number.
#pragma once

#include <string>
#include <vector>

#include "platform/posix/kernel_objects.h"

namespace win::posix {

std::vector<UsbPrinter> EnumerateUsbPrinters();

// The same into printers, ordered by device node. Returns ERROR_SUCCESS, or
// the error that kept the list from being made (printers is then empty).
DWORD ScanUsbPrinters(std::vector<UsbPrinter>& printers);

// The device instance id Windows would give the printer's USB device:
// USB\VID_XXXX&PID_YYYY\SERIAL.
std::string InstanceId(const UsbPrinter& printer);

// The device node of a USB printer interface path (with or without the open
// suffix), or empty when no such printer is present.
std::string UsbDeviceNode(const std::string& interface_path);

}  // namespace win::posix
