// Time, the system's version and window messages of the Windows API, with
// standard types only (see native_files.h). The version and time records are
// laid out alike on both sides and go unchanged; the backend checks ours
// against the sizes and offsets here.
#pragma once

#include <cstddef>
#include <cstdint>

namespace win::native {

inline constexpr std::size_t kVersionInfoSize = 148;
inline constexpr std::size_t kVersionInfoExSize = 156;
inline constexpr std::size_t kVersionPlatformId = 16;
inline constexpr std::size_t kVersionServicePackMajor = 148;
inline constexpr std::size_t kVersionProductType = 154;
inline constexpr std::size_t kSystemTimeSize = 16;

// version: a record of either size, its size in its first field.
bool GetVersionRecord(void* version);
void LocalTime(void* system_time);
void SleepFor(std::uint32_t milliseconds);
std::uint32_t TickCount();
std::intptr_t SendWindowMessage(void* window, std::uint32_t message, std::uintptr_t wparam,
                                std::intptr_t lparam);

}  // namespace win::native
