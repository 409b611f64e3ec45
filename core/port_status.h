// Whether a port's device can be used now, said for people: kivo-cli's port
// list and messages, and the window's port errors and tooltips.
#pragma once

#include <string>

namespace kivo {

// "free", "busy", "missing", "not a device", or why the device cannot be
// reached or opened. Opens it without touching its settings and lets go at
// once.
std::string Availability(const std::string& device);

// The device a port name (COM1..COM10, LPT1..LPT3) stands for, from the
// settings or the default; empty for any other name.
std::string PortDevice(const std::string& port);

// Why a port could not be used, for the detail of a port error: its device
// and what stands in the way ("COM7 is /dev/ttyS6: missing"), or for the
// USB and network links what the tool looked for.
std::string PortProblem(const std::string& port);

}  // namespace kivo
