// Bytes through a fake port, blocking or overlapped: what a write hands the
// scripted printer, what a read takes from its answers, and how a scripted
// overlapped operation completes, stays pending or fails. Serial, parallel
// and USB links all move their bytes through these.
#include "tests/fake/fake_backend.h"

#include <algorithm>

namespace kivo::test {

using namespace win;

// Both immediate and pending transfers end in TakeWrite and TakeRead, which apply the port's write
// limit and drain its input queue. An overlapped call first takes one scripted step: Fail moves
// nothing, Pending parks the request in the handle's PendingOp, and Complete transfers at once.
// GetOverlappedResult later finds the parked request by its OVERLAPPED address and carries it out.
// Bytes accepted by TakeWrite go to the port's on_write hook, which can queue an answer for the
// next read.
DWORD FakeBackend::TakeWrite(FakePort& port, const std::uint8_t* data, DWORD n) {
    DWORD taken = n;
    if (port.write_limit) {
        // The limit counts what the port has taken so far, not one call: with a limit of 10 and 8
        // bytes already written, a 5-byte write takes 2. The comparison keeps the unsigned
        // subtraction from wrapping when written already exceeds the limit.
        const std::size_t room =
            *port.write_limit > port.written.size() ? *port.write_limit - port.written.size() : 0;
        taken = static_cast<DWORD>(std::min<std::size_t>(room, n));
    }
    port.written.insert(port.written.end(), data, data + taken);
    // The hook runs once the bytes are in written, sees just the accepted part, and is skipped
    // when nothing was taken.
    if (port.on_write && taken > 0) {
        port.on_write(port, data, taken);
    }
    return taken;
}

DWORD FakeBackend::TakeRead(FakePort& port, std::uint8_t* out, DWORD n) {
    const DWORD count = static_cast<DWORD>(std::min<std::size_t>(port.input.size(), n));
    for (DWORD i = 0; i < count; ++i) {
        out[i] = port.input.front();
        port.input.pop_front();
    }
    return count;
}

BOOL FakeBackend::ReadPort(Object& port_handle, std::uint8_t* out, DWORD nNumberOfBytesToRead,
                           LPDWORD lpNumberOfBytesRead, OVERLAPPED* lpOverlapped) {
    FakePort& port = *ports_[port_handle.name];
    if (lpOverlapped != nullptr) {
        OverlappedStep step;
        if (!port.read_steps.empty()) {
            step = port.read_steps.front();
            port.read_steps.pop_front();
        }
        if (step.kind == OverlappedStep::Fail) {
            SetLastError(step.error);
            return FALSE;
        }
        if (step.kind == OverlappedStep::Pending) {
            // One slot per handle holds a pending read, so a new one replaces the last. The
            // caller's buffer pointer is kept and filled at the successful wait, so the buffer
            // must live until then.
            PendingOp& op = port_handle.pending_read;
            op = PendingOp{true, lpOverlapped, step, nNumberOfBytesToRead, out, {}};
            SetLastError(ERROR_IO_PENDING);
            return FALSE;
        }
    }
    const DWORD n = TakeRead(port, out, nNumberOfBytesToRead);
    // With a constant of 500, a multiplier of 10 and 20 bytes asked for, a shortfall moves the
    // fake clock by 500 + 10 * 20 = 700 ms, even if some bytes came. The cast keeps the product
    // from overflowing 32 bits.
    if (n < nNumberOfBytesToRead && lpOverlapped == nullptr) {
        // A blocking read that comes short waited for its time-outs.
        now_ms_ += port.timeouts.ReadTotalTimeoutConstant +
                   static_cast<std::uint64_t>(port.timeouts.ReadTotalTimeoutMultiplier) *
                       nNumberOfBytesToRead;
    }
    if (lpNumberOfBytesRead != nullptr) {
        *lpNumberOfBytesRead = n;
    }
    if (lpOverlapped != nullptr) {
        // GetOverlappedResult reads the count back from here when no request is pending.
        lpOverlapped->InternalHigh = n;
    }
    SetLastError(ERROR_SUCCESS);
    return TRUE;
}

BOOL FakeBackend::WriteFile(HANDLE hFile, LPCVOID lpBuffer, DWORD nNumberOfBytesToWrite,
                            LPDWORD lpNumberOfBytesWritten, OVERLAPPED* lpOverlapped) {
    Record("WriteFile", "",
           {reinterpret_cast<std::uintptr_t>(hFile), nNumberOfBytesToWrite,
            reinterpret_cast<std::uintptr_t>(lpOverlapped)});
    if (lpNumberOfBytesWritten != nullptr) {
        *lpNumberOfBytesWritten = 0;
    }
    Object* port_handle = Find(hFile, ObjectKind::Port);
    if (port_handle == nullptr) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    FakePort& port = *ports_[port_handle->name];
    const auto* in = static_cast<const std::uint8_t*>(lpBuffer);
    if (lpOverlapped != nullptr) {
        OverlappedStep step;
        if (!port.write_steps.empty()) {
            step = port.write_steps.front();
            port.write_steps.pop_front();
        }
        if (step.kind == OverlappedStep::Fail) {
            SetLastError(step.error);
            return FALSE;
        }
        if (step.kind == OverlappedStep::Pending) {
            PendingOp& op = port_handle->pending_write;
            // The bytes are copied, unlike a pending read's buffer pointer, and reach written and
            // on_write only when the wait succeeds.
            op = PendingOp{true, lpOverlapped, step, nNumberOfBytesToWrite, nullptr,
                           std::vector<std::uint8_t>(in, in + nNumberOfBytesToWrite)};
            SetLastError(ERROR_IO_PENDING);
            return FALSE;
        }
    }
    const DWORD taken = TakeWrite(port, in, nNumberOfBytesToWrite);
    if (lpNumberOfBytesWritten != nullptr) {
        *lpNumberOfBytesWritten = taken;
    }
    if (lpOverlapped != nullptr) {
        lpOverlapped->InternalHigh = taken;
    }
    // A short write keeps what it took and reports that count even when it fails; with write_error
    // at 0 it succeeds with the smaller count.
    if (taken < nNumberOfBytesToWrite && port.write_error != 0) {
        SetLastError(port.write_error);
        return FALSE;
    }
    SetLastError(ERROR_SUCCESS);
    return TRUE;
}

BOOL FakeBackend::GetOverlappedResult(HANDLE hFile, OVERLAPPED* lpOverlapped,
                                      LPDWORD lpNumberOfBytesTransferred, BOOL bWait) {
    Record("GetOverlappedResult", "",
           {reinterpret_cast<std::uintptr_t>(hFile), reinterpret_cast<std::uintptr_t>(lpOverlapped),
            static_cast<std::uint64_t>(bWait)});
    if (lpNumberOfBytesTransferred != nullptr) {
        *lpNumberOfBytesTransferred = 0;
    }
    Object* port_handle = Find(hFile, ObjectKind::Port);
    if (port_handle == nullptr) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    FakePort& port = *ports_[port_handle->name];
    PendingOp* op = nullptr;
    if (port_handle->pending_read.active && port_handle->pending_read.overlapped == lpOverlapped) {
        op = &port_handle->pending_read;
    } else if (port_handle->pending_write.active &&
               port_handle->pending_write.overlapped == lpOverlapped) {
        op = &port_handle->pending_write;
    }
    if (op == nullptr) {
        // Completed at once before: report what it transferred.
        if (lpNumberOfBytesTransferred != nullptr) {
            *lpNumberOfBytesTransferred = static_cast<DWORD>(lpOverlapped->InternalHigh);
        }
        SetLastError(ERROR_SUCCESS);
        return TRUE;
    }
    // Each early wait uses up one count: with incomplete_waits at 2, two calls answer
    // ERROR_IO_INCOMPLETE and the third settles the request. bWait is recorded but has no effect
    // on this.
    if (op->step.incomplete_waits > 0) {
        --op->step.incomplete_waits;
        SetLastError(ERROR_IO_INCOMPLETE);
        return FALSE;
    }
    // Settled once: later calls with this OVERLAPPED take the InternalHigh path above.
    op->active = false;
    if (op->step.error != 0) {
        if (lpNumberOfBytesTransferred != nullptr) {
            *lpNumberOfBytesTransferred = op->step.wait_count;
        }
        SetLastError(op->step.error);
        return FALSE;
    }
    DWORD count = 0;
    if (op == &port_handle->pending_write) {
        count = TakeWrite(port, op->write_bytes.data(), static_cast<DWORD>(op->write_bytes.size()));
    } else {
        count = TakeRead(port, op->read_buffer, op->requested);
    }
    if (lpNumberOfBytesTransferred != nullptr) {
        *lpNumberOfBytesTransferred = count;
    }
    lpOverlapped->InternalHigh = count;
    SetLastError(ERROR_SUCCESS);
    return TRUE;
}

}  // namespace kivo::test
