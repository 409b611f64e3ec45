// Whether a port's device can be used now, said for people.
#pragma once

#include <string>

namespace kivo::cli {

// "free", "busy", "missing", "not a device", or why the device cannot be
// reached or opened. Opens it without touching its settings and lets go at
// once.
std::string Availability(const std::string& device);

}  // namespace kivo::cli
