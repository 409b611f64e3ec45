// The process-wide backend behind every platform call.
//
// The engine and the window call the free functions of api.h; each forwards to
// the backend that is installed now. Production uses the POSIX backend, which is
// installed from the start; a test installs a fake of its own for its scope with
// ScopedBackend and can then assert on the exact calls and their arguments.
#pragma once

#include "platform/win_types.h"

namespace win {

class Backend {
public:
    Backend() = default;
    Backend(const Backend&) = delete;
    Backend& operator=(const Backend&) = delete;
    virtual ~Backend() = default;

    // Files and devices.
    virtual HANDLE CreateFileA(LPCSTR lpFileName, DWORD dwDesiredAccess, DWORD dwShareMode,
                               void* lpSecurityAttributes, DWORD dwCreationDisposition,
                               DWORD dwFlagsAndAttributes, HANDLE hTemplateFile) = 0;
    virtual BOOL ReadFile(HANDLE hFile, LPVOID lpBuffer, DWORD nNumberOfBytesToRead,
                          LPDWORD lpNumberOfBytesRead, OVERLAPPED* lpOverlapped) = 0;
    virtual DWORD GetFileSize(HANDLE hFile, LPDWORD lpFileSizeHigh) = 0;
    virtual BOOL CloseHandle(HANDLE hObject) = 0;

    // Time and the C run-time's generator.
    virtual void Sleep(DWORD dwMilliseconds) = 0;
    virtual DWORD GetTickCount() = 0;
    virtual int rand() = 0;

    // The calling thread's last error. The engine runs on one thread, so one
    // value per backend is enough.
    DWORD GetLastError() const { return last_error_; }
    void SetLastError(DWORD dwErrCode) { last_error_ = dwErrCode; }

private:
    DWORD last_error_ = ERROR_SUCCESS;
};

// The backend every call goes to now.
Backend& CurrentBackend();

// The real backend of this machine (POSIX), installed when nothing else is.
Backend& DefaultBackend();

// Installs a backend for the life of this object and restores the previous
// one afterwards. Guards nest.
class ScopedBackend {
public:
    explicit ScopedBackend(Backend& backend);
    ~ScopedBackend();
    ScopedBackend(const ScopedBackend&) = delete;
    ScopedBackend& operator=(const ScopedBackend&) = delete;

private:
    Backend* previous_;
};

}  // namespace win
