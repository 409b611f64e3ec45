// The monotonic clock and the pause that every wait of the backend measures
// itself against. Kept apart from the backend object so that the drain, the
// DSR wait and the printer writes can use them without knowing the handle
// table.
#pragma once

#include <cstdint>

namespace win::posix {

// Monotonic milliseconds and nanoseconds.
std::uint64_t MonotonicMs();
std::uint64_t MonotonicNs();

// Sleeps ms milliseconds, the whole time also when a signal interrupts it.
void SleepMs(std::uint32_t ms);

}  // namespace win::posix
