// The serial and printer devices present on this machine now, found through
// libudev, with what udev knows of who made them: for the port list, so that
// a user sees the adapter or printer just plugged in, not only the fixed port
// names.
#pragma once

#include <string>
#include <vector>

namespace win::posix {

enum class LocalDeviceKind {
    Uart,        // ttyS: a UART on the machine or on a card
    UsbSerial,   // ttyUSB: a USB serial adapter
    UsbModem,    // ttyACM: a USB device of the communications class
    Parallel,    // lp: a parallel port's printer device
    UsbPrinter,  // usb/lp: a USB printer (usblp)
};

// "uart", "usb-serial", "usb-acm", "parallel", "usb-printer".
const char* KindName(LocalDeviceKind kind);

struct LocalDevice {
    std::string devnode;  // "/dev/ttyUSB0"
    LocalDeviceKind kind = LocalDeviceKind::Uart;
    std::string maker;
    std::string model;
    std::string serial;
};

// ttyS devices with a UART behind them (the kernel makes ttyS0..ttyS31 whether
// or not one is there), ttyUSB and ttyACM devices; ordered by device node.
std::vector<LocalDevice> EnumerateSerialDevices();

// lp devices of parallel ports and usblp devices (/dev/usb/lpN) of USB
// printers; ordered by device node.
std::vector<LocalDevice> EnumeratePrinterDevices();

}  // namespace win::posix
