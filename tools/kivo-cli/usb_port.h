// USB printers by serial number: "USB:SERIAL" reaches the printer of the
// family whose interface path carries that serial number, on every system;
// plain "USB" keeps reaching the first one found.
#pragma once

#include <string>

namespace kivo::cli {

// True when `engine` is no USB:SERIAL name, or a printer of the family with
// that serial number is plugged in now; else false with `problem` naming
// the USB printers that are there.
bool UsbSerialPresent(const std::string& engine, std::string& problem);

// What tells USB ports apart: "USB" for the first printer found, "usb " and
// the serial number in capitals for USB:SERIAL (serial numbers are compared
// without case); empty for a port that is no USB port.
std::string UsbPortIdentity(const std::string& engine);

}  // namespace kivo::cli
