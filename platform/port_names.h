// The device port names a link opens by name: the serial ports COM1..COM10 and
// the parallel ports LPT1..LPT3. The POSIX backend maps each to a device, the
// settings may name that device, the tools accept them as ports.
#pragma once

#include <array>
#include <string_view>

namespace win {

inline constexpr std::array<std::string_view, 13> kDevicePortNames = {
    "COM1", "COM2", "COM3", "COM4", "COM5", "COM6", "COM7",
    "COM8", "COM9", "COM10", "LPT1", "LPT2", "LPT3",
};

// Exactly one of the names above (case matters); anything else is no port.
constexpr bool IsDevicePortName(std::string_view name) {
    for (std::string_view n : kDevicePortNames) {
        if (name == n) return true;
    }
    return false;
}

}  // namespace win
