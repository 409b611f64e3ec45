// Files, devices, events and overlapped I/O: forwarded to the system. The
// engine's OVERLAPPED goes to the system as it is (the layouts are checked
// below), so the system writes its result into the engine's record, which
// the engine keeps until it has seen the completion; a close of a handle
// with operations still in flight cancels them and waits for them first.
#include "platform/win32/win32_backend.h"

#include <cstddef>

#include "platform/win32/native_files.h"

namespace win::win32 {

static_assert(sizeof(OVERLAPPED) == native::kOverlappedSize);
static_assert(offsetof(OVERLAPPED, Internal) == native::kOverlappedInternal);
static_assert(offsetof(OVERLAPPED, InternalHigh) == native::kOverlappedInternalHigh);
static_assert(offsetof(OVERLAPPED, Offset) == native::kOverlappedOffset);
static_assert(offsetof(OVERLAPPED, OffsetHigh) == native::kOverlappedOffsetHigh);
static_assert(offsetof(OVERLAPPED, hEvent) == native::kOverlappedEvent);

void Win32Backend::KeepError() {
    SetLastError(native::LastError());
}

HANDLE Win32Backend::CreateFileA(LPCSTR lpFileName, DWORD dwDesiredAccess, DWORD dwShareMode,
                                 void* lpSecurityAttributes, DWORD dwCreationDisposition,
                                 DWORD dwFlagsAndAttributes, HANDLE hTemplateFile) {
    if (lpSecurityAttributes != nullptr || hTemplateFile != nullptr) {
        // Neither has a meaning of ours to pass on.
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_HANDLE_VALUE;
    }
    return Kept(native::CreateFileNamed(lpFileName, dwDesiredAccess, dwShareMode,
                                        dwCreationDisposition, dwFlagsAndAttributes));
}

BOOL Win32Backend::ReadFile(HANDLE hFile, LPVOID lpBuffer, DWORD nNumberOfBytesToRead,
                            LPDWORD lpNumberOfBytesRead, OVERLAPPED* lpOverlapped) {
    const bool ok =
        native::ReadFrom(hFile, lpBuffer, nNumberOfBytesToRead, lpNumberOfBytesRead, lpOverlapped);
    KeepError();
    TrackPending(hFile, lpOverlapped, ok ? TRUE : FALSE);
    return ok ? TRUE : FALSE;
}

BOOL Win32Backend::WriteFile(HANDLE hFile, LPCVOID lpBuffer, DWORD nNumberOfBytesToWrite,
                             LPDWORD lpNumberOfBytesWritten, OVERLAPPED* lpOverlapped) {
    const bool ok = native::WriteTo(hFile, lpBuffer, nNumberOfBytesToWrite, lpNumberOfBytesWritten,
                                    lpOverlapped);
    KeepError();
    TrackPending(hFile, lpOverlapped, ok ? TRUE : FALSE);
    return ok ? TRUE : FALSE;
}

DWORD Win32Backend::GetFileSize(HANDLE hFile, LPDWORD lpFileSizeHigh) {
    return Kept(native::FileSize(hFile, lpFileSizeHigh));
}

DWORD Win32Backend::SetFilePointer(HANDLE hFile, LONG lDistanceToMove, PLONG lpDistanceToMoveHigh,
                                   DWORD dwMoveMethod) {
    return Kept(native::MoveFilePointer(hFile, lDistanceToMove, lpDistanceToMoveHigh, dwMoveMethod));
}

BOOL Win32Backend::CloseHandle(HANDLE hObject) {
    CancelPending(hObject);
    return Kept(native::CloseObject(hObject) ? TRUE : FALSE);
}

BOOL Win32Backend::FlushFileBuffers(HANDLE hFile) {
    return Kept(native::FlushBuffers(hFile) ? TRUE : FALSE);
}

BOOL Win32Backend::GetOverlappedResult(HANDLE hFile, OVERLAPPED* lpOverlapped,
                                       LPDWORD lpNumberOfBytesTransferred, BOOL bWait) {
    const bool ok = native::OverlappedResult(hFile, lpOverlapped, lpNumberOfBytesTransferred,
                                             bWait != FALSE);
    KeepError();
    if (ok || GetLastError() != ERROR_IO_INCOMPLETE) {
        SettlePending(hFile, lpOverlapped);
    }
    return ok ? TRUE : FALSE;
}

HANDLE Win32Backend::CreateEventA(void* lpEventAttributes, BOOL bManualReset, BOOL bInitialState,
                                  LPCSTR lpName) {
    if (lpEventAttributes != nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    return Kept(native::CreateEventObject(bManualReset != FALSE, bInitialState != FALSE, lpName));
}

// An operation the system took on and has not finished (ERROR_IO_PENDING) is
// remembered until its completion has been seen.
void Win32Backend::TrackPending(HANDLE file, OVERLAPPED* record, BOOL started) {
    if (record == nullptr || started || GetLastError() != ERROR_IO_PENDING) {
        return;
    }
    std::lock_guard lock(mutex_);
    pending_[file].insert(record);
}

void Win32Backend::SettlePending(HANDLE file, OVERLAPPED* record) {
    std::lock_guard lock(mutex_);
    const auto it = pending_.find(file);
    if (it != pending_.end()) {
        it->second.erase(record);
        if (it->second.empty()) {
            pending_.erase(it);
        }
    }
}

void Win32Backend::CancelPending(HANDLE file) {
    std::set<OVERLAPPED*> records;
    {
        std::lock_guard lock(mutex_);
        const auto it = pending_.find(file);
        if (it == pending_.end()) {
            return;
        }
        records = std::move(it->second);
        pending_.erase(it);
    }
    // The system may still write into these records: not before they are done.
    for (OVERLAPPED* record : records) {
        native::CancelOperation(file, record);
        std::uint32_t done = 0;
        native::OverlappedResult(file, record, &done, true);
    }
}

}  // namespace win::win32
