// ReadFile, WriteFile, FlushFileBuffers and GetOverlappedResult on ports and
// devices (terminals, lp, usblp), and what CreateFileA does to such a handle
// right after the open. These calls are where Windows' blocking and
// overlapped forms meet the single non-blocking loop of device_transfer.h;
// files on disk take the plain path of regular_files.cpp instead.
//
// Comm handles behave as the engine knows them from Windows: always binary,
// reads and writes bounded by the handle's COMMTIMEOUTS, overlapped I/O on
// handles opened with FILE_FLAG_OVERLAPPED. Where Linux cannot do what
// Windows does, the backend does this instead:
//  - Overlapped operations make progress only inside the calls of this
//    handle (ReadFile, WriteFile, GetOverlappedResult); nothing runs in the
//    background and the OVERLAPPED's event is never signalled. The engine
//    waits for each operation at once, which is all this has to serve. At
//    most one operation per direction is on record; starting another one
//    gives the earlier one up (GetOverlappedResult for it then answers
//    ERROR_OPERATION_ABORTED). ov->Internal carries the Win32 result code
//    (ERROR_IO_PENDING while pending), ov->InternalHigh the count.
//  - An overlapped ReadFile completes at once with whatever bytes are there;
//    only when nothing is there does it become pending.
//  - A read or write that ends early because of its time-outs succeeds with
//    the short count and leaves ERROR_SEM_TIMEOUT as the last error; an
//    overlapped write that runs out of time fails with ERROR_SEM_TIMEOUT.
#include "platform/posix/posix_backend.h"

#include <fcntl.h>

#include <cerrno>

#include "platform/posix/clock.h"
#include "platform/posix/device_transfer.h"
#include "platform/posix/errno_map.h"
#include "platform/posix/printer_device.h"
#include "platform/posix/terminal.h"

namespace win::posix {
namespace {

// Writes op's bytes the way the device's driver needs: lp and usblp as
// printer_write.h says, terminals with their line clock and DSR.
IoOutcome DriveDeviceWrite(FileObject& file, PendingIo& op, bool may_wait, DWORD& error) {
    if (file.driver != PrinterDriver::None) {
        return WritePrinter(file, op, may_wait, error);
    }
    return DriveWrite(file.fd.Get(), WriteLimitMs(file.timeouts, op.requested), op, may_wait, error,
                      file.kind == DeviceKind::Terminal ? &file : nullptr);
}

// Ends a read or write: the count, the OVERLAPPED record if any, the result
// and the last error. A time-out ends a read or a blocking write with success
// and the short count; an overlapped write that ran out of time fails.
BOOL Finish(Backend& backend, OVERLAPPED* overlapped, LPDWORD count, DWORD done,
            IoOutcome outcome, DWORD error, bool timeout_fails) {
    if (count != nullptr) {
        *count = done;
    }
    DWORD status = ERROR_SUCCESS;
    DWORD last_error = ERROR_SUCCESS;
    BOOL result = TRUE;
    if (outcome == IoOutcome::TimedOut) {
        last_error = ERROR_SEM_TIMEOUT;
        if (timeout_fails) {
            status = ERROR_SEM_TIMEOUT;
            result = FALSE;
        }
    } else if (outcome == IoOutcome::Failed) {
        status = last_error = error;
        result = FALSE;
    }
    if (overlapped != nullptr) {
        overlapped->Internal = status;
        overlapped->InternalHigh = done;
    }
    backend.SetLastError(last_error);
    return result;
}

}  // namespace

BOOL PosixBackend::PrepareDevice(FileObject& file) {
    const int fd = file.fd.Get();
    if (file.kind == DeviceKind::Terminal && !PrepareTerminal(file)) {
        return FALSE;  // PrepareTerminal set the error
    }
    // All waiting is done with poll(); the descriptor stays non-blocking.
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || ((flags & O_NONBLOCK) == 0 && ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) != 0)) {
        SetLastError(ErrorFromErrno(errno));
        return FALSE;
    }
    return TRUE;
}

BOOL PosixBackend::DeviceRead(FileObject& file, unsigned char* buffer, DWORD n, LPDWORD read,
                              OVERLAPPED* overlapped) {
    const bool terminal = file.kind == DeviceKind::Terminal;
    const bool async = file.overlapped && overlapped != nullptr;
    if (async) {
        // Each operation is waited for at once, so one still on record was given up.
        file.pending_read = PendingIo{};
    }
    DWORD error = ERROR_SUCCESS;
    if (terminal && n != 0 && !DrainBeforeRead(file, error)) {
        return Finish(*this, overlapped, read, 0, IoOutcome::Failed, error, false);
    }

    PendingIo op;
    op.active = true;
    op.overlapped = overlapped;
    op.read_buffer = buffer;
    op.requested = n;
    op.started_ms = MonotonicMs();
    std::uint64_t last_byte_ms = op.started_ms;
    ReadRules rules = ReadRulesFor(file.timeouts, n);
    if (!async) {
        const IoOutcome outcome =
            DriveRead(file.fd.Get(), terminal, rules, op, last_byte_ms, true, error);
        return Finish(*this, overlapped, read, op.done, outcome, error, false);
    }

    // Overlapped: what is there now completes the read at once; with nothing
    // there it waits for GetOverlappedResult.
    rules.settle_for_any = true;
    const IoOutcome outcome =
        DriveRead(file.fd.Get(), terminal, rules, op, last_byte_ms, false, error);
    if (outcome != IoOutcome::Incomplete) {
        return Finish(*this, overlapped, read, op.done, outcome, error, false);
    }
    file.pending_read = op;
    file.read_last_byte_ms = last_byte_ms;
    overlapped->Internal = ERROR_IO_PENDING;
    overlapped->InternalHigh = 0;
    SetLastError(ERROR_IO_PENDING);
    return FALSE;
}

BOOL PosixBackend::DeviceWrite(FileObject& file, const unsigned char* buffer, DWORD n,
                               LPDWORD written, OVERLAPPED* overlapped) {
    const bool async = file.overlapped && overlapped != nullptr;
    if (async) {
        file.pending_write = PendingIo{};  // given up, as for reads
    }
    PendingIo op;
    op.active = true;
    op.overlapped = overlapped;
    op.write_buffer = buffer;
    op.requested = n;
    op.started_ms = MonotonicMs();
    DWORD error = ERROR_SUCCESS;
    const IoOutcome outcome = DriveDeviceWrite(file, op, !async, error);
    if (outcome != IoOutcome::Incomplete) {
        // An overlapped write counts as done when it completes, whatever its
        // count: one that ran out of time must fail.
        return Finish(*this, overlapped, written, op.done, outcome, error, async);
    }
    // Overlapped, and the device did not take everything at once.
    file.pending_write = op;
    overlapped->Internal = ERROR_IO_PENDING;
    overlapped->InternalHigh = 0;
    SetLastError(ERROR_IO_PENDING);
    return FALSE;
}

BOOL PosixBackend::DeviceOverlappedResult(FileObject& file, OVERLAPPED* overlapped,
                                          LPDWORD transferred, BOOL wait) {
    PendingIo* op = nullptr;
    bool is_read = false;
    if (file.pending_write.active && file.pending_write.overlapped == overlapped) {
        op = &file.pending_write;
    } else if (file.pending_read.active && file.pending_read.overlapped == overlapped) {
        op = &file.pending_read;
        is_read = true;
    }
    if (op == nullptr) {
        // Finished already (at once, or by an earlier call), aborted, or
        // given up for a newer operation while still pending.
        if (transferred != nullptr) {
            *transferred = static_cast<DWORD>(overlapped->InternalHigh);
        }
        const auto status = static_cast<DWORD>(overlapped->Internal);
        if (status == ERROR_SUCCESS) {
            SetLastError(ERROR_SUCCESS);
            return TRUE;
        }
        SetLastError(status == ERROR_IO_PENDING ? ERROR_OPERATION_ABORTED : status);
        return FALSE;
    }

    DWORD error = ERROR_SUCCESS;
    const bool may_wait = wait != FALSE;
    IoOutcome outcome;
    if (is_read) {
        outcome = DriveRead(file.fd.Get(), file.kind == DeviceKind::Terminal,
                            ReadRulesFor(file.timeouts, op->requested), *op,
                            file.read_last_byte_ms, may_wait, error);
    } else {
        outcome = DriveDeviceWrite(file, *op, may_wait, error);
    }
    if (outcome == IoOutcome::Incomplete) {
        if (transferred != nullptr) {
            *transferred = op->done;
        }
        SetLastError(ERROR_IO_INCOMPLETE);
        return FALSE;
    }
    const DWORD done = op->done;
    *op = PendingIo{};
    return Finish(*this, overlapped, transferred, done, outcome, error, !is_read);
}

BOOL PosixBackend::GetOverlappedResult(HANDLE hFile, OVERLAPPED* lpOverlapped,
                                       LPDWORD lpNumberOfBytesTransferred, BOOL bWait) {
    FileObject* file = Find<FileObject>(hFile);
    if (file == nullptr) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (lpOverlapped == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    return DeviceOverlappedResult(*file, lpOverlapped, lpNumberOfBytesTransferred, bWait);
}

BOOL PosixBackend::DeviceFlush(FileObject& file) {
    if (file.kind == DeviceKind::Terminal) {
        // Returns once what was written has left the line, as on Windows.
        DWORD error = ERROR_SUCCESS;
        if (!DrainBeforeRead(file, error)) {
            SetLastError(error);
            return FALSE;
        }
    }
    // lp and usblp writes return only when the device has the bytes.
    SetLastError(ERROR_SUCCESS);
    return TRUE;
}

}  // namespace win::posix
