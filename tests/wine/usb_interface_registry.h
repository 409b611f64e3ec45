// A USB printer as Windows' device manager records one: a device of the USB
// bus with an interface of the USB printer class, marked as connected. Under
// wine there is no USB printer driver to do it, so the tests do it here.
// Standard types only, so that the tests including it never meet <windows.h>.
#pragma once

#include <string>

namespace kivo::test {

// Records the device with this instance id ("USB\VID_0525&PID_A700\SERIAL")
// and its printer interface (again, if a run before left it), and returns
// the interface's path, or an empty string with the reason in *error.
std::string RegisterUsbPrinterInterface(const std::string& instance_id, std::string* error);

// Removes the device and its interface again.
void RemoveUsbPrinter(const std::string& instance_id);

}  // namespace kivo::test
