// The system's own words for a Windows error code (GetLastError), for
// messages at the programs' edges. Neutral types only, so that code beside
// <windows.h> and code beside the platform's own names can both use it.
#pragma once

#include <cstdint>
#include <string>

namespace kivo {

// "Access is denied. (error 5)"; the number alone where the system has no text.
std::string WindowsErrorText(std::uint32_t code);

}  // namespace kivo
