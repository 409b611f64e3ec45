#include "platform/posix/posix_backend.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/posix/errno_map.h"

namespace win {

Backend& DefaultBackend() {
    static posix::PosixBackend backend;
    return backend;
}

namespace posix {
namespace {

int OpenFlagsFor(DWORD access, DWORD disposition, bool& ok) {
    ok = true;
    int flags = O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
    const bool reading = (access & GENERIC_READ) != 0;
    const bool writing = (access & GENERIC_WRITE) != 0;
    if (reading && writing) {
        flags |= O_RDWR;
    } else if (writing) {
        flags |= O_WRONLY;
    } else {
        flags |= O_RDONLY;
    }
    switch (disposition) {
    case OPEN_EXISTING: break;
    case CREATE_NEW: flags |= O_CREAT | O_EXCL; break;
    case CREATE_ALWAYS:
    case OPEN_ALWAYS: flags |= O_CREAT; break;
    case TRUNCATE_EXISTING: break;
    default: ok = false; break;
    }
    return flags;
}

}  // namespace

PosixBackend::PosixBackend() = default;
PosixBackend::~PosixBackend() = default;

HANDLE PosixBackend::Insert(std::unique_ptr<KernelObject> object) {
    std::lock_guard lock(mutex_);
    const std::uintptr_t value = next_handle_;
    next_handle_ += 4;
    handles_.emplace(value, std::move(object));
    return reinterpret_cast<HANDLE>(value);
}

PosixBackend::FileObject* PosixBackend::FindFile(HANDLE handle) {
    std::lock_guard lock(mutex_);
    auto it = handles_.find(reinterpret_cast<std::uintptr_t>(handle));
    if (it == handles_.end()) {
        return nullptr;
    }
    return dynamic_cast<FileObject*>(it->second.get());
}

std::size_t PosixBackend::OpenHandleCount() const {
    std::lock_guard lock(mutex_);
    return handles_.size();
}

HANDLE PosixBackend::CreateFileA(LPCSTR lpFileName, DWORD dwDesiredAccess, DWORD dwShareMode,
                                 void* /*lpSecurityAttributes*/, DWORD dwCreationDisposition,
                                 DWORD dwFlagsAndAttributes, HANDLE /*hTemplateFile*/) {
    if (lpFileName == nullptr || *lpFileName == '\0') {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }
    bool ok = false;
    const int flags = OpenFlagsFor(dwDesiredAccess, dwCreationDisposition, ok);
    if (!ok) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_HANDLE_VALUE;
    }

    // Opened non-blocking so that a FIFO or a device without carrier cannot
    // hang the open; blocking I/O is restored below unless overlapped I/O
    // was asked for.
    UniqueFd fd(::open(lpFileName, flags, 0666));
    if (!fd.IsValid()) {
        SetLastError(ErrorFromErrno(errno));
        return INVALID_HANDLE_VALUE;
    }

    struct stat st {};
    if (::fstat(fd.Get(), &st) != 0) {
        SetLastError(ErrorFromErrno(errno));
        return INVALID_HANDLE_VALUE;
    }
    if (S_ISDIR(st.st_mode)) {
        SetLastError(ERROR_ACCESS_DENIED);  // as Windows answers for a folder
        return INVALID_HANDLE_VALUE;
    }
    if (!S_ISREG(st.st_mode) && !S_ISCHR(st.st_mode) && !S_ISBLK(st.st_mode)) {
        SetLastError(ERROR_INVALID_FUNCTION);  // FIFOs and sockets are no files here
        return INVALID_HANDLE_VALUE;
    }

    // Sharing: without any sharing the opener must be the only one; with
    // sharing, other sharing openers may join. Exclusive openers of the same
    // file, in this process or another, meet a sharing violation.
    const int lock_op = (dwShareMode == 0 ? LOCK_EX : LOCK_SH) | LOCK_NB;
    if (::flock(fd.Get(), lock_op) != 0) {
        SetLastError(errno == EWOULDBLOCK ? ERROR_SHARING_VIOLATION : ErrorFromErrno(errno));
        return INVALID_HANDLE_VALUE;
    }
    if (S_ISREG(st.st_mode) &&
        (dwCreationDisposition == CREATE_ALWAYS || dwCreationDisposition == TRUNCATE_EXISTING)) {
        if (::ftruncate(fd.Get(), 0) != 0) {
            SetLastError(ErrorFromErrno(errno));
            return INVALID_HANDLE_VALUE;
        }
    }

    const bool overlapped = (dwFlagsAndAttributes & FILE_FLAG_OVERLAPPED) != 0;
    if (!overlapped) {
        const int fl = ::fcntl(fd.Get(), F_GETFL);
        if (fl < 0 || ::fcntl(fd.Get(), F_SETFL, fl & ~O_NONBLOCK) != 0) {
            SetLastError(ErrorFromErrno(errno));
            return INVALID_HANDLE_VALUE;
        }
    }

    auto object = std::make_unique<FileObject>();
    object->fd = std::move(fd);
    object->overlapped = overlapped;
    SetLastError(ERROR_SUCCESS);
    return Insert(std::move(object));
}

BOOL PosixBackend::ReadFile(HANDLE hFile, LPVOID lpBuffer, DWORD nNumberOfBytesToRead,
                            LPDWORD lpNumberOfBytesRead, OVERLAPPED* lpOverlapped) {
    if (lpNumberOfBytesRead != nullptr) {
        *lpNumberOfBytesRead = 0;
    }
    FileObject* file = FindFile(hFile);
    if (file == nullptr) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (lpOverlapped != nullptr) {
        SetLastError(ERROR_NOT_SUPPORTED);
        return FALSE;
    }
    if (lpBuffer == nullptr && nNumberOfBytesToRead != 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // A synchronous read of a file delivers everything up to the end of the
    // file, even where the kernel hands it over in pieces.
    auto* out = static_cast<unsigned char*>(lpBuffer);
    DWORD total = 0;
    while (total < nNumberOfBytesToRead) {
        const ssize_t n = ::read(file->fd.Get(), out + total, nNumberOfBytesToRead - total);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            if (lpNumberOfBytesRead != nullptr) {
                *lpNumberOfBytesRead = total;
            }
            SetLastError(errno == EIO ? ERROR_READ_FAULT : ErrorFromErrno(errno));
            return FALSE;
        }
        if (n == 0) {
            break;
        }
        total += static_cast<DWORD>(n);
    }
    if (lpNumberOfBytesRead != nullptr) {
        *lpNumberOfBytesRead = total;
    }
    SetLastError(ERROR_SUCCESS);
    return TRUE;
}

DWORD PosixBackend::GetFileSize(HANDLE hFile, LPDWORD lpFileSizeHigh) {
    FileObject* file = FindFile(hFile);
    if (file == nullptr) {
        SetLastError(ERROR_INVALID_HANDLE);
        return INVALID_FILE_SIZE;
    }
    struct stat st {};
    if (::fstat(file->fd.Get(), &st) != 0) {
        SetLastError(ErrorFromErrno(errno));
        return INVALID_FILE_SIZE;
    }
    const auto size = static_cast<std::uint64_t>(st.st_size);
    if (lpFileSizeHigh != nullptr) {
        *lpFileSizeHigh = static_cast<DWORD>(size >> 32);
    }
    SetLastError(ERROR_SUCCESS);
    return static_cast<DWORD>(size & 0xFFFFFFFFu);
}

BOOL PosixBackend::CloseHandle(HANDLE hObject) {
    std::unique_ptr<KernelObject> object;
    {
        std::lock_guard lock(mutex_);
        auto it = handles_.find(reinterpret_cast<std::uintptr_t>(hObject));
        if (it == handles_.end()) {
            SetLastError(ERROR_INVALID_HANDLE);
            return FALSE;
        }
        object = std::move(it->second);
        handles_.erase(it);
    }
    if (auto* file = dynamic_cast<FileObject*>(object.get())) {
        if (file->fd.Reset() != 0 && errno != EINTR) {
            SetLastError(ErrorFromErrno(errno));
            return FALSE;
        }
    }
    return TRUE;
}

void PosixBackend::Sleep(DWORD dwMilliseconds) {
    timespec request{static_cast<time_t>(dwMilliseconds / 1000),
                     static_cast<long>(dwMilliseconds % 1000) * 1000000L};
    timespec remaining{};
    while (::nanosleep(&request, &remaining) != 0 && errno == EINTR) {
        request = remaining;
    }
}

DWORD PosixBackend::GetTickCount() {
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    const std::uint64_t ms = static_cast<std::uint64_t>(now.tv_sec) * 1000u +
                             static_cast<std::uint64_t>(now.tv_nsec) / 1000000u;
    return static_cast<DWORD>(ms);
}

int PosixBackend::rand() {
    std::lock_guard lock(mutex_);
    return random_.Next();
}

}  // namespace posix
}  // namespace win
