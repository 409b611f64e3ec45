// The real backend for Linux.
//
// Handles are entries of a table of kernel objects (files and devices for now),
// so a stale or foreign handle is refused with ERROR_INVALID_HANDLE instead of
// touching some unrelated descriptor.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>

#include "platform/backend.h"
#include "platform/crt_random.h"
#include "platform/posix/unique_fd.h"

namespace win::posix {

class PosixBackend : public Backend {
public:
    PosixBackend();
    ~PosixBackend() override;

    HANDLE CreateFileA(LPCSTR lpFileName, DWORD dwDesiredAccess, DWORD dwShareMode,
                       void* lpSecurityAttributes, DWORD dwCreationDisposition,
                       DWORD dwFlagsAndAttributes, HANDLE hTemplateFile) override;
    BOOL ReadFile(HANDLE hFile, LPVOID lpBuffer, DWORD nNumberOfBytesToRead,
                  LPDWORD lpNumberOfBytesRead, OVERLAPPED* lpOverlapped) override;
    DWORD GetFileSize(HANDLE hFile, LPDWORD lpFileSizeHigh) override;
    BOOL CloseHandle(HANDLE hObject) override;

    void Sleep(DWORD dwMilliseconds) override;
    DWORD GetTickCount() override;
    int rand() override;

    // Number of handles open now (for leak checks in tests).
    std::size_t OpenHandleCount() const;

private:
    struct KernelObject {
        virtual ~KernelObject() = default;
    };
    struct FileObject : KernelObject {
        UniqueFd fd;
        bool overlapped = false;
    };

    HANDLE Insert(std::unique_ptr<KernelObject> object);
    FileObject* FindFile(HANDLE handle);

    mutable std::mutex mutex_;
    std::map<std::uintptr_t, std::unique_ptr<KernelObject>> handles_;
    std::uintptr_t next_handle_ = 0x100;
    CrtRandom random_;
};

}  // namespace win::posix
