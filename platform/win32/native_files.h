// Files, devices, events and overlapped I/O of the Windows API, declared with
// standard types only, so that the backend (which uses the platform's own
// names for the same things) and <windows.h> never meet in one file. Handles
// are the system's own values; each call leaves the system's last error as it
// found it after the call (LastError).
#pragma once

#include <cstddef>
#include <cstdint>

namespace win::native {

// The system's OVERLAPPED record: its size and where each field lies. The
// backend hands the engine's record to the system unchanged, so both layouts
// must agree; the backend checks ours against these.
inline constexpr std::size_t kOverlappedSize = 32;
inline constexpr std::size_t kOverlappedInternal = 0;
inline constexpr std::size_t kOverlappedInternalHigh = 8;
inline constexpr std::size_t kOverlappedOffset = 16;
inline constexpr std::size_t kOverlappedOffsetHigh = 20;
inline constexpr std::size_t kOverlappedEvent = 24;

std::uint32_t LastError();

void* CreateFileNamed(const char* name, std::uint32_t access, std::uint32_t share,
                      std::uint32_t disposition, std::uint32_t flags);
bool ReadFrom(void* handle, void* buffer, std::uint32_t size, std::uint32_t* done,
              void* overlapped);
bool WriteTo(void* handle, const void* buffer, std::uint32_t size, std::uint32_t* done,
             void* overlapped);
std::uint32_t FileSize(void* handle, std::uint32_t* high);
std::uint32_t MoveFilePointer(void* handle, std::int32_t distance, std::int32_t* high,
                              std::uint32_t method);
bool CloseObject(void* handle);
bool FlushBuffers(void* handle);
bool OverlappedResult(void* handle, void* overlapped, std::uint32_t* done, bool wait);
// Asks the system to give up one overlapped operation of the handle (or all
// of them when overlapped is null); the operation still has to be waited for.
bool CancelOperation(void* handle, void* overlapped);
void* CreateEventObject(bool manual_reset, bool initially_set, const char* name);

}  // namespace win::native
