// The serial ports and USB printers present on this Windows machine now, for
// the port list (kivo-cli ports): the COM ports the system has, from the
// serial device map (HKLM\HARDWARE\DEVICEMAP\SERIALCOMM), the LPT ports its
// device namespace has, and the USB printer interfaces SetupAPI finds. Neutral types only: this header is read beside
// the platform's own names as well as beside <windows.h>.
#pragma once

#include <string>
#include <vector>

namespace win::win32 {

// A port the system has under a name of its own.
struct LocalComPort {
    std::string name;    // "COM3", "LPT1", as the system names it
    std::string driver;  // the driver's device behind it: "\Device\Serial0", "\Device\USBSER000"
};

// The COM ports present, in natural order (COM2 before COM10).
std::vector<LocalComPort> ListComPorts();

// The parallel ports present (LPT1..LPT9 that the device namespace
// defines), with the device each name stands for ("\Device\Parallel0").
std::vector<LocalComPort> ListParallelPorts();

// The device interface paths of the USB printers present (the USB printing
// class's interface, as the USB link opens them), in the order found.
std::vector<std::string> ListUsbPrinterPaths();

}  // namespace win::win32
