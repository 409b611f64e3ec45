// The comm calls that every port handle answers, serial terminal, lp and
// usblp alike: purge, queue sizes, time-outs and the error and queue report.
// What they share lives here; what only a terminal has (its driver's queues,
// CTS, line error counters) comes from terminal.h, and what lp and usblp need
// from printer_device.h.
//  - SetupComm cannot size driver queues; it only checks the handle.
//  - ClearCommError reports line errors from the driver's counters
//    (TIOCGICOUNT) where it keeps them; nowhere else are errors known. The
//    input count comes from FIONREAD; drivers without it (usblp, lp) report
//    1 when poll() says readable and 0 otherwise.
#include "platform/posix/posix_backend.h"

#include <poll.h>
#include <sys/ioctl.h>

#include <cerrno>

#include "platform/posix/errno_map.h"
#include "platform/posix/printer_device.h"
#include "platform/posix/terminal.h"

namespace win::posix {
namespace {

// Bytes waiting to be read. Drivers without FIONREAD (usblp) are asked with a
// poll that does not wait: 1 when readable, else 0.
bool InputQueued(int fd, DWORD& bytes, int& error) {
    int n = 0;
    if (::ioctl(fd, FIONREAD, &n) == 0) {
        bytes = n > 0 ? static_cast<DWORD>(n) : 0u;
        return true;
    }
    if (!IsUnsupported(errno)) {
        error = errno;
        return false;
    }
    pollfd p{fd, POLLIN, 0};
    int rc = 0;
    do {
        rc = ::poll(&p, 1, 0);
    } while (rc < 0 && errno == EINTR);
    if (rc < 0) {
        error = errno;
        return false;
    }
    bytes = rc > 0 && (p.revents & POLLIN) != 0;
    return true;
}

}  // namespace

BOOL PosixBackend::PurgeComm(HANDLE hFile, DWORD dwFlags) {
    FileObject* file = FindCommDevice(hFile);
    if (file == nullptr) {
        return FALSE;
    }
    constexpr DWORD kAll = PURGE_TXABORT | PURGE_RXABORT | PURGE_TXCLEAR | PURGE_RXCLEAR;
    if ((dwFlags & ~kAll) != 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    auto abort = [](PendingIo& op) {
        if (op.active) {
            op.overlapped->Internal = ERROR_OPERATION_ABORTED;
            op.overlapped->InternalHigh = op.done;
            op = PendingIo{};
        }
    };
    if ((dwFlags & PURGE_TXABORT) != 0) {
        abort(file->pending_write);
    }
    if ((dwFlags & PURGE_RXABORT) != 0) {
        abort(file->pending_read);
    }
    const int fd = file->fd.Get();
    if (file->kind == DeviceKind::Terminal) {
        int error = 0;
        if (!PurgeTerminal(fd, dwFlags, error)) {
            SetLastError(ErrorFromErrno(error));
            return FALSE;
        }
    } else if ((dwFlags & PURGE_RXCLEAR) != 0) {
        // lp and usblp keep no output queue we could empty; input that is
        // there is read and thrown away.
        DiscardInput(fd);
    }
    SetLastError(ERROR_SUCCESS);
    return TRUE;
}

BOOL PosixBackend::SetupComm(HANDLE hFile, DWORD /*dwInQueue*/, DWORD /*dwOutQueue*/) {
    // Linux drivers have queues of their own size; nothing to set.
    if (FindCommDevice(hFile) == nullptr) {
        return FALSE;
    }
    SetLastError(ERROR_SUCCESS);
    return TRUE;
}

BOOL PosixBackend::GetCommTimeouts(HANDLE hFile, COMMTIMEOUTS* lpCommTimeouts) {
    FileObject* file = FindCommDevice(hFile);
    if (file == nullptr) {
        return FALSE;
    }
    if (lpCommTimeouts == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    *lpCommTimeouts = file->timeouts;
    SetLastError(ERROR_SUCCESS);
    return TRUE;
}

BOOL PosixBackend::SetCommTimeouts(HANDLE hFile, COMMTIMEOUTS* lpCommTimeouts) {
    FileObject* file = FindCommDevice(hFile);
    if (file == nullptr) {
        return FALSE;
    }
    if (lpCommTimeouts == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    const COMMTIMEOUTS& t = *lpCommTimeouts;
    if (t.ReadIntervalTimeout == MAXDWORD && t.ReadTotalTimeoutMultiplier == MAXDWORD &&
        t.ReadTotalTimeoutConstant == MAXDWORD) {
        SetLastError(ERROR_INVALID_PARAMETER);  // refused by Windows as well
        return FALSE;
    }
    file->timeouts = t;
    SetLastError(ERROR_SUCCESS);
    return TRUE;
}

BOOL PosixBackend::ClearCommError(HANDLE hFile, LPDWORD lpErrors, COMSTAT* lpStat) {
    FileObject* file = FindCommDevice(hFile);
    if (file == nullptr) {
        return FALSE;
    }
    const int fd = file->fd.Get();
    const bool terminal = file->kind == DeviceKind::Terminal;
    if (lpStat != nullptr) {
        COMSTAT stat{};
        int error = 0;
        DWORD in_queue = 0;
        if (!InputQueued(fd, in_queue, error)) {
            SetLastError(ErrorFromErrno(error));
            return FALSE;
        }
        stat.cbInQue = in_queue;
        if (terminal && !TerminalOutputState(fd, stat, error)) {
            SetLastError(ErrorFromErrno(error));
            return FALSE;
        }
        *lpStat = stat;
    }
    DWORD errors = file->comm_errors;
    if (terminal) {
        errors |= NewLineErrors(fd, file->line_errors);
    }
    file->comm_errors = 0;
    if (lpErrors != nullptr) {
        *lpErrors = errors;
    }
    SetLastError(ERROR_SUCCESS);
    return TRUE;
}

}  // namespace win::posix
