// The USB printer-class interfaces present now, found through libudev: usbmisc
// "lp" devices whose USB interface has class 7. Each gets a Windows-style
// interface path built from its vendor id, product id and serial number.
#pragma once

#include <vector>

#include "platform/posix/kernel_objects.h"

namespace win::posix {

std::vector<UsbPrinter> EnumerateUsbPrinters();

}  // namespace win::posix
