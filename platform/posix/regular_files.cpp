// Files on disk: reading, writing, size, position and flush. The firmware
// and font images the operator picks are sized, read and re-read through
// these. A file is read and written synchronously to the end, unlike a port,
// whose reads and writes are bounded by its time-outs; so ReadFile, WriteFile
// and FlushFileBuffers hand ports and devices on to device_io.cpp.
#include "platform/posix/posix_backend.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/posix/errno_map.h"

namespace win::posix {

// Reads from the descriptor's current position, which the kernel advances, so successive calls
// continue where the last one stopped and SetFilePointer decides where the next begins. Reaching
// the end of the file is success with a short count, so a caller detects it by comparing the count
// with what it asked for.
BOOL PosixBackend::ReadFile(HANDLE hFile, LPVOID lpBuffer, DWORD nNumberOfBytesToRead,
                            LPDWORD lpNumberOfBytesRead, OVERLAPPED* lpOverlapped) {
    // Cleared before any check, so that the early failures below report 0 bytes and not the
    // caller's old value.
    if (lpNumberOfBytesRead != nullptr) {
        *lpNumberOfBytesRead = 0;
    }
    FileObject* file = Find<FileObject>(hFile);
    if (file == nullptr) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    // A null buffer is accepted only with a length of 0; for a regular file the loop is then
    // skipped and the call succeeds with 0 bytes.
    if (lpBuffer == nullptr && nNumberOfBytesToRead != 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    auto* out = static_cast<unsigned char*>(lpBuffer);
    // Handed on before the overlapped check below, as that refusal is for regular files only.
    if (file->kind != DeviceKind::RegularFile) {
        return DeviceRead(*file, out, nNumberOfBytesToRead, lpNumberOfBytesRead, lpOverlapped);
    }
    if (lpOverlapped != nullptr) {
        SetLastError(ERROR_NOT_SUPPORTED);
        return FALSE;
    }
    // A synchronous read of a file delivers everything up to the end of the
    // file, even where the kernel hands it over in pieces.
    DWORD total = 0;
    // Asked for 10000 bytes with 6000 left, the first read may give 6000; the next gives 0 and
    // ends the loop, and the call succeeds with 6000.
    while (total < nNumberOfBytesToRead) {
        const ssize_t n = ::read(file->fd.Get(), out + total, nNumberOfBytesToRead - total);
        if (n < 0) {
            // Interrupted before any byte was moved, so the same read is repeated with total
            // unchanged.
            if (errno == EINTR) {
                continue;
            }
            // The bytes read before the error are in the buffer and the file position has moved
            // past them, so the count is reported even on failure.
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

// The counterpart of ReadFile, with the same order of checks. Success means the kernel took every
// byte; it is FlushFileBuffers that waits for the disk.
BOOL PosixBackend::WriteFile(HANDLE hFile, LPCVOID lpBuffer, DWORD nNumberOfBytesToWrite,
                             LPDWORD lpNumberOfBytesWritten, OVERLAPPED* lpOverlapped) {
    if (lpNumberOfBytesWritten != nullptr) {
        *lpNumberOfBytesWritten = 0;
    }
    FileObject* file = Find<FileObject>(hFile);
    if (file == nullptr) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (lpBuffer == nullptr && nNumberOfBytesToWrite != 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    const auto* in = static_cast<const unsigned char*>(lpBuffer);
    if (file->kind != DeviceKind::RegularFile) {
        return DeviceWrite(*file, in, nNumberOfBytesToWrite, lpNumberOfBytesWritten, lpOverlapped);
    }
    if (lpOverlapped != nullptr) {
        SetLastError(ERROR_NOT_SUPPORTED);
        return FALSE;
    }
    DWORD total = 0;
    // A short write is continued, not reported: if 600 of 1000 bytes are taken, the next pass
    // offers the remaining 400 from in + 600.
    while (total < nNumberOfBytesToWrite) {
        const ssize_t n = ::write(file->fd.Get(), in + total, nNumberOfBytesToWrite - total);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            // Part of the data may already be in the file, so the caller is told how much went
            // before the error.
            if (lpNumberOfBytesWritten != nullptr) {
                *lpNumberOfBytesWritten = total;
            }
            SetLastError(errno == EIO ? ERROR_WRITE_FAULT : ErrorFromErrno(errno));
            return FALSE;
        }
        total += static_cast<DWORD>(n);
    }
    if (lpNumberOfBytesWritten != nullptr) {
        *lpNumberOfBytesWritten = total;
    }
    SetLastError(ERROR_SUCCESS);
    return TRUE;
}

// Returns the low 32 bits of the size and stores the high ones through lpFileSizeHigh: 5 GiB
// (0x140000000) gives 1 and 0x40000000.
DWORD PosixBackend::GetFileSize(HANDLE hFile, LPDWORD lpFileSizeHigh) {
    FileObject* file = Find<FileObject>(hFile);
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
    // A low half of 0xFFFFFFFF equals INVALID_FILE_SIZE, so the last error has to be cleared for a
    // caller to tell that size from a failure.
    SetLastError(ERROR_SUCCESS);
    return static_cast<DWORD>(size & 0xFFFFFFFFu);
}

// Works out an absolute target from a base and a signed distance, checks it, and only then seeks,
// so a refused move leaves the position as it was. With no high part, a low part of -16 means 16
// bytes back; with a high part of 0 the same bits mean 4294967280 forward, and it takes a high
// part of -1 to go back 16.
DWORD PosixBackend::SetFilePointer(HANDLE hFile, LONG lDistanceToMove, PLONG lpDistanceToMoveHigh,
                                   DWORD dwMoveMethod) {
    FileObject* file = Find<FileObject>(hFile);
    if (file == nullptr) {
        SetLastError(ERROR_INVALID_HANDLE);
        return INVALID_SET_FILE_POINTER;
    }
    if (file->kind != DeviceKind::RegularFile) {
        SetLastError(ERROR_INVALID_FUNCTION);  // ports and devices have no position
        return INVALID_SET_FILE_POINTER;
    }
    // The distance: the signed low part alone, or one signed 64-bit value.
    const std::int64_t distance =
        lpDistanceToMoveHigh == nullptr
            ? std::int64_t{lDistanceToMove}
            : static_cast<std::int64_t>(
                  (std::uint64_t{static_cast<DWORD>(*lpDistanceToMoveHigh)} << 32) |
                  static_cast<DWORD>(lDistanceToMove));
    // Stays 0 for FILE_BEGIN, where the distance itself is the target.
    off_t base = 0;
    struct stat st {};
    if (dwMoveMethod == FILE_CURRENT) {
        base = ::lseek(file->fd.Get(), 0, SEEK_CUR);
    } else if (dwMoveMethod == FILE_END) {
        base = ::fstat(file->fd.Get(), &st) == 0 ? st.st_size : -1;
    } else if (dwMoveMethod != FILE_BEGIN) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_SET_FILE_POINTER;
    }
    // Either lseek or fstat failed above, and errno is still that call's.
    if (base < 0) {
        SetLastError(ErrorFromErrno(errno));
        return INVALID_SET_FILE_POINTER;
    }
    std::int64_t target = 0;
    // Checked before the sign test, since a sum that wrapped round could pass for a valid
    // position.
    if (__builtin_add_overflow(std::int64_t{base}, distance, &target)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_SET_FILE_POINTER;
    }
    if (target < 0) {
        SetLastError(ERROR_NEGATIVE_SEEK);
        return INVALID_SET_FILE_POINTER;
    }
    // Refused before the seek: a target of 4294967296 would come back as 0, while 4294967295 still
    // fits.
    if (lpDistanceToMoveHigh == nullptr && target > std::int64_t{0xFFFFFFFF}) {
        SetLastError(ERROR_INVALID_PARAMETER);  // only 32 bits can be returned
        return INVALID_SET_FILE_POINTER;
    }
    if (::lseek(file->fd.Get(), static_cast<off_t>(target), SEEK_SET) < 0) {
        SetLastError(ErrorFromErrno(errno));
        return INVALID_SET_FILE_POINTER;
    }
    if (lpDistanceToMoveHigh != nullptr) {
        *lpDistanceToMoveHigh = static_cast<LONG>(static_cast<std::uint64_t>(target) >> 32);
    }
    // As in GetFileSize, a valid low half may equal the failure value, and the cleared error tells
    // them apart.
    SetLastError(ERROR_SUCCESS);
    return static_cast<DWORD>(static_cast<std::uint64_t>(target) & 0xFFFFFFFFu);
}

BOOL PosixBackend::FlushFileBuffers(HANDLE hFile) {
    FileObject* file = Find<FileObject>(hFile);
    if (file == nullptr) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (file->kind != DeviceKind::RegularFile) {
        return DeviceFlush(*file);
    }
    // EINVAL means the descriptor's file does not support synchronising, which counts as success
    // here.
    if (::fdatasync(file->fd.Get()) != 0 && errno != EINVAL) {
        SetLastError(ErrorFromErrno(errno));
        return FALSE;
    }
    SetLastError(ERROR_SUCCESS);
    return TRUE;
}

}  // namespace win::posix
