/*
 * Forwards file, event and overlapped calls to Windows, turning BOOL into bool and copying counts
 * through locals of the system's own types. No state is kept here: a failure is told by the return
 * value, and its reason must be fetched with LastError before another system call replaces it. An
 * overlapped transfer starts in ReadFrom or WriteTo and gets its final count from
 * OverlappedResult.
 */
#include "platform/win32/native_files.h"

#include <windows.h>

#include <cstddef>

namespace win::native {

// The void pointers below are cast to OVERLAPPED unchecked, so the header's numbers must match the
// system's layout.
static_assert(sizeof(OVERLAPPED) == kOverlappedSize);
static_assert(offsetof(OVERLAPPED, Internal) == kOverlappedInternal);
static_assert(offsetof(OVERLAPPED, InternalHigh) == kOverlappedInternalHigh);
static_assert(offsetof(OVERLAPPED, Offset) == kOverlappedOffset);
static_assert(offsetof(OVERLAPPED, OffsetHigh) == kOverlappedOffsetHigh);
static_assert(offsetof(OVERLAPPED, hEvent) == kOverlappedEvent);

std::uint32_t LastError() {
    return ::GetLastError();
}

void* CreateFileNamed(const char* name, std::uint32_t access, std::uint32_t share,
                      std::uint32_t disposition, std::uint32_t flags) {
    // Failure gives INVALID_HANDLE_VALUE, not null as CreateEventObject does.
    return ::CreateFileA(name, access, share, nullptr, disposition, flags, nullptr);
}

bool ReadFrom(void* handle, void* buffer, std::uint32_t size, std::uint32_t* done,
              void* overlapped) {
    // The count is always given: the system requires it of a blocking call.
    DWORD count = 0;
    // For an operation still pending this returns false with ERROR_IO_PENDING, and the count is
    // not yet the result.
    const BOOL ok = ::ReadFile(handle, buffer, size, &count, static_cast<OVERLAPPED*>(overlapped));
    if (done != nullptr) {
        *done = count;
    }
    return ok != FALSE;
}

bool WriteTo(void* handle, const void* buffer, std::uint32_t size, std::uint32_t* done,
             void* overlapped) {
    DWORD count = 0;
    const BOOL ok = ::WriteFile(handle, buffer, size, &count, static_cast<OVERLAPPED*>(overlapped));
    if (done != nullptr) {
        *done = count;
    }
    return ok != FALSE;
}

std::uint32_t FileSize(void* handle, std::uint32_t* high) {
    DWORD upper = 0;
    // A low half of 0xFFFFFFFF can be a real size or a failure; LastError tells which. A file of 4
    // GB + 16 bytes gives low 16 and high 1.
    const DWORD low = ::GetFileSize(handle, high != nullptr ? &upper : nullptr);
    if (high != nullptr) {
        *high = upper;
    }
    return low;
}

std::uint32_t MoveFilePointer(void* handle, std::int32_t distance, std::int32_t* high,
                              std::uint32_t method) {
    LONG upper = high != nullptr ? *high : 0;
    // Null must stay null here: it makes distance a signed 32-bit number. With a high half of 0
    // instead, a distance of -1 would mean 4294967295 forward.
    const DWORD low = ::SetFilePointer(handle, distance, high != nullptr ? &upper : nullptr, method);
    if (high != nullptr) {
        *high = upper;
    }
    return low;
}

bool CloseObject(void* handle) {
    return ::CloseHandle(handle) != FALSE;
}

bool FlushBuffers(void* handle) {
    return ::FlushFileBuffers(handle) != FALSE;
}

bool OverlappedResult(void* handle, void* overlapped, std::uint32_t* done, bool wait) {
    DWORD count = 0;
    // Without wait, an unfinished operation gives false with ERROR_IO_INCOMPLETE, and its record
    // is still in use by the system.
    const BOOL ok = ::GetOverlappedResult(handle, static_cast<OVERLAPPED*>(overlapped), &count,
                                          wait ? TRUE : FALSE);
    if (done != nullptr) {
        *done = count;
    }
    return ok != FALSE;
}

bool CancelOperation(void* handle, void* overlapped) {
    // False can simply mean that the operation had already finished and there was nothing to
    // cancel.
    return ::CancelIoEx(handle, static_cast<OVERLAPPED*>(overlapped)) != FALSE;
}

void* CreateEventObject(bool manual_reset, bool initially_set, const char* name) {
    return ::CreateEventA(nullptr, manual_reset ? TRUE : FALSE, initially_set ? TRUE : FALSE, name);
}

}  // namespace win::native
