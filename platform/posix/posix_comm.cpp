// Serial and parallel ports and USB printer I/O on Linux.
//
// Comm handles behave as the engine knows them from Windows: always binary,
// reads and writes bounded by the handle's COMMTIMEOUTS, overlapped I/O on
// handles opened with FILE_FLAG_OVERLAPPED. The descriptor stays non-blocking
// all the time; every wait is a poll() measured against the monotonic clock.
//
// Where Linux cannot do what Windows does, the backend does this instead:
//  - A write on Linux returns once the tty has queued the bytes, not when they
//    have been sent. Before each read on a terminal, and in FlushFileBuffers,
//    the output queue is watched until it is empty and the line clock has
//    passed (comm_drain.h); if the queue stops falling for longer than the
//    per-byte write time-out (else the constant one, else 5 s), the read
//    fails with ERROR_SEM_TIMEOUT. Writes return as soon as the driver took
//    the bytes, and move the line clock on.
//  - The close of a terminal waits for its output queue as the read does
//    (without the line clock) and then throws away what is left, so it
//    never hangs in the tty's 30 s closing wait.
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
//  - Line settings: only the standard termios speeds (no 14400, 56000,
//    128000, 256000: ERROR_INVALID_PARAMETER); no 1.5 stop bits; DSR output
//    flow control (fOutxDsrFlow) is done here, before each write
//    (comm_flow.h), not by the driver; fDsrSensitivity is ignored; DTR
//    handshake is not available (DTR is raised instead); RTS handshake is
//    the kernel's own when CTS flow control (CRTSCTS) is on and otherwise
//    RTS is raised; RTS toggle raises RTS. fNull, fErrorChar, fAbortOnError,
//    fTXContinueOnXoff, XonLim/XoffLim have no Linux counterpart and are
//    ignored. Pseudo-terminals drop parity (PARENB) silently and have no
//    modem lines (reported as raised).
//  - GetCommState/SetCommState on a device that is no terminal (lp, usblp)
//    fail with ERROR_NOT_SUPPORTED.
//  - SetupComm cannot size driver queues; it only checks the handle.
//  - ClearCommError reports line errors from the driver's counters
//    (TIOCGICOUNT) where it keeps them; nowhere else are errors known. The
//    input count comes from FIONREAD; drivers without it (usblp, lp) report
//    1 when poll() says readable and 0 otherwise. The lp driver has no poll
//    at all and so always looks readable (and writable); waits there fall
//    back to short sleeps.
//  - A terminal is put into exclusive mode (TIOCEXCL) on open, which keeps
//    other programs out except those running as root, and into low latency
//    mode (ASYNC_LOW_LATENCY) where the driver takes it: a USB serial
//    adapter otherwise holds received bytes for its latency timer (16 ms on
//    FTDI chips), which splits a printer's short answers across the 10 ms
//    interval time-out. The flag is put back at close.
#include <fcntl.h>
#include <linux/serial.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>

#include "platform/posix/comm_drain.h"
#include "platform/posix/comm_flow.h"
#include "platform/posix/errno_map.h"
#include "platform/posix/posix_backend.h"
#include "platform/posix/printer_write.h"

namespace win::posix {

ExclusiveTerminal::~ExclusiveTerminal() {
    if (fd.IsValid()) {
        ::ioctl(fd.Get(), TIOCNXCL);
    }
}

namespace {

constexpr std::uint64_t kNoDeadline = UINT64_MAX;

std::uint64_t SaturatingAdd(std::uint64_t a, std::uint64_t b) {
    return a > kNoDeadline - b ? kNoDeadline : a + b;
}

bool IsUnsupported(int error) {
    return error == ENOTTY || error == EINVAL || error == EOPNOTSUPP;
}

bool IsCommDevice(const FileObject* file) {
    return file != nullptr && file->kind != DeviceKind::RegularFile;
}

void PauseMs(int ms) {
    SleepMs(static_cast<std::uint32_t>(ms));
}

// ---------------------------------------------------------------------------
// Time-outs

// When a read of n bytes ends, from the handle's COMMTIMEOUTS.
struct ReadRules {
    bool at_once = false;         // interval MAXDWORD, no totals: what is there now
    bool on_first_bytes = false;  // interval and multiplier MAXDWORD, a constant: the first bytes
    bool settle_for_any = false;  // end as soon as some bytes came and no more are there
    std::uint64_t total_ms = 0;     // whole read, from its start; 0: none
    std::uint64_t interval_ms = 0;  // between two bytes, after the first; 0: none
};

ReadRules ReadRulesFor(const COMMTIMEOUTS& t, DWORD n) {
    ReadRules rules;
    const std::uint64_t total =
        static_cast<std::uint64_t>(t.ReadTotalTimeoutMultiplier) * n + t.ReadTotalTimeoutConstant;
    if (t.ReadIntervalTimeout == MAXDWORD) {
        if (t.ReadTotalTimeoutMultiplier == 0 && t.ReadTotalTimeoutConstant == 0) {
            rules.at_once = true;
        } else if (t.ReadTotalTimeoutMultiplier == MAXDWORD && t.ReadTotalTimeoutConstant != 0 &&
                   t.ReadTotalTimeoutConstant != MAXDWORD) {
            rules.on_first_bytes = true;
            rules.total_ms = t.ReadTotalTimeoutConstant;
        } else {
            rules.total_ms = total;
        }
        return rules;
    }
    rules.interval_ms = t.ReadIntervalTimeout;
    rules.total_ms = total;
    return rules;
}

// The longest a write of n bytes may take; 0: no limit.
std::uint64_t WriteLimitMs(const COMMTIMEOUTS& t, DWORD n) {
    return static_cast<std::uint64_t>(t.WriteTotalTimeoutMultiplier) * n +
           t.WriteTotalTimeoutConstant;
}

int PollTimeout(std::uint64_t deadline, std::uint64_t now) {
    if (deadline == kNoDeadline) {
        return -1;
    }
    return static_cast<int>(std::min<std::uint64_t>(deadline - now, INT_MAX));
}

// ---------------------------------------------------------------------------
// Waiting for a descriptor

enum class WaitResult { Again, HungUp, Failed };

// Waits until the descriptor is ready for one direction, for an operation
// that has just found nothing to do (EAGAIN).
class Waiter {
public:
    Waiter(int fd, short events) : fd_(fd), events_(events) {}

    // The operation moved bytes.
    void Progress() {
        polled_ready_ = false;
        backoff_ms_ = 0;
    }

    // Waits up to timeout_ms (-1: no limit). Again: try the operation again
    // (and check the time-outs); HungUp: the port reported an error or a
    // hang-up and still has nothing to give; Failed: poll failed (error).
    WaitResult Wait(int timeout_ms, int& error) {
        if (polled_ready_) {
            polled_ready_ = false;
            if (error_event_) {
                return WaitResult::HungUp;
            }
            // Ready, yet nothing to do: a driver without a poll of its own
            // (lp) always looks ready. Back off instead of spinning.
            backoff_ms_ = backoff_ms_ == 0 ? 1 : std::min(backoff_ms_ * 2, 10);
            PauseMs(timeout_ms < 0 ? backoff_ms_ : std::min(backoff_ms_, timeout_ms));
            return WaitResult::Again;
        }
        pollfd p{fd_, events_, 0};
        const int rc = ::poll(&p, 1, timeout_ms);
        if (rc < 0) {
            if (errno == EINTR) {
                return WaitResult::Again;
            }
            error = errno;
            return WaitResult::Failed;
        }
        if (rc == 0) {
            return WaitResult::Again;  // the caller sees its deadline passed
        }
        if ((p.revents & POLLNVAL) != 0) {
            error = EBADF;
            return WaitResult::Failed;
        }
        polled_ready_ = true;
        error_event_ = (p.revents & (POLLERR | POLLHUP)) != 0;
        return WaitResult::Again;
    }

private:
    int fd_;
    short events_;
    bool polled_ready_ = false;
    bool error_event_ = false;
    int backoff_ms_ = 0;
};

// ---------------------------------------------------------------------------
// Moving bytes

enum class IoOutcome {
    Complete,    // all bytes moved, or the read ended by its rules
    TimedOut,    // the time-outs ended it early
    Incomplete,  // not finished, and waiting was not allowed
    Failed,      // error holds the Win32 code
};

// Reads into op until it is complete by the rules. last_byte_ms is the time
// the last byte came (for the interval time-out).
IoOutcome DriveRead(int fd, bool terminal, const ReadRules& rules, PendingIo& op,
                    std::uint64_t& last_byte_ms, bool may_wait, DWORD& error) {
    Waiter waiter(fd, POLLIN);
    for (;;) {
        if (op.done >= op.requested) {
            return IoOutcome::Complete;
        }
        const ssize_t got = ::read(fd, op.read_buffer + op.done, op.requested - op.done);
        if (got > 0) {
            op.done += static_cast<DWORD>(got);
            last_byte_ms = MonotonicMs();
            waiter.Progress();
            continue;
        }
        if (got == 0) {
            if (terminal) {
                // A raw terminal reads 0 only once it has been hung up
                // (also what a pseudo-terminal does when its master closes).
                error = ERROR_GEN_FAILURE;
                return IoOutcome::Failed;
            }
            return IoOutcome::Complete;  // the device ended its answer (a zero-length packet)
        }
        if (errno == EINTR) {
            continue;
        }
        if (errno != EAGAIN && errno != EWOULDBLOCK) {
            error = ErrorFromErrno(errno);
            return IoOutcome::Failed;
        }
        if (rules.at_once) {
            return IoOutcome::Complete;
        }
        if ((rules.on_first_bytes || rules.settle_for_any) && op.done > 0) {
            return IoOutcome::Complete;
        }
        const std::uint64_t now = MonotonicMs();
        std::uint64_t deadline = kNoDeadline;
        if (rules.total_ms != 0) {
            deadline = SaturatingAdd(op.started_ms, rules.total_ms);
        }
        if (rules.interval_ms != 0 && op.done > 0) {
            deadline = std::min(deadline, SaturatingAdd(last_byte_ms, rules.interval_ms));
        }
        if (deadline != kNoDeadline && now >= deadline) {
            return IoOutcome::TimedOut;
        }
        if (!may_wait) {
            return IoOutcome::Incomplete;
        }
        int wait_error = 0;
        switch (waiter.Wait(PollTimeout(deadline, now), wait_error)) {
        case WaitResult::Again: break;
        case WaitResult::HungUp: error = ERROR_GEN_FAILURE; return IoOutcome::Failed;
        case WaitResult::Failed: error = ErrorFromErrno(wait_error); return IoOutcome::Failed;
        }
    }
}

// Writes from op until all bytes went or limit_ms (from the operation's
// start; 0: none) has passed. `line` is the terminal whose line clock the
// bytes move on and whose DSR they wait for, if any.
IoOutcome DriveWrite(int fd, std::uint64_t limit_ms, PendingIo& op, bool may_wait, DWORD& error,
                     FileObject* line) {
    Waiter waiter(fd, POLLOUT);
    const std::uint64_t deadline =
        limit_ms != 0 ? SaturatingAdd(op.started_ms, limit_ms) : kNoDeadline;
    for (;;) {
        if (op.done >= op.requested) {
            return IoOutcome::Complete;
        }
        if (line != nullptr && line->dsr_flow) {
            // The printer holds DSR low while it has no room.
            TerminalModemPort modem(fd);
            int flow_error = 0;
            switch (WaitForDsr(modem, may_wait ? deadline : MonotonicMs(), flow_error)) {
            case FlowResult::Ready: break;
            case FlowResult::TimedOut:
                return may_wait || MonotonicMs() >= deadline ? IoOutcome::TimedOut
                                                             : IoOutcome::Incomplete;
            case FlowResult::Failed: error = ErrorFromErrno(flow_error); return IoOutcome::Failed;
            }
        }
        const ssize_t put = ::write(fd, op.write_buffer + op.done, op.requested - op.done);
        if (put > 0) {
            op.done += static_cast<DWORD>(put);
            if (line != nullptr) {
                line->line_clock.Written(static_cast<std::uint64_t>(put), MonotonicNs());
            }
            waiter.Progress();
            continue;
        }
        if (put < 0) {
            if (errno == EINTR) {
                continue;
            }
            if (errno != EAGAIN && errno != EWOULDBLOCK) {
                error = ErrorFromErrno(errno);
                return IoOutcome::Failed;
            }
        }
        const std::uint64_t now = MonotonicMs();
        if (deadline != kNoDeadline && now >= deadline) {
            return IoOutcome::TimedOut;
        }
        if (!may_wait) {
            return IoOutcome::Incomplete;
        }
        int wait_error = 0;
        switch (waiter.Wait(PollTimeout(deadline, now), wait_error)) {
        case WaitResult::Again: break;
        case WaitResult::HungUp: error = ERROR_GEN_FAILURE; return IoOutcome::Failed;
        case WaitResult::Failed: error = ErrorFromErrno(wait_error); return IoOutcome::Failed;
        }
    }
}

// Writes op's bytes the way the device's driver needs: lp and usblp as
// printer_write.h says, terminals with their line clock and DSR.
IoOutcome DriveDeviceWrite(FileObject& file, PendingIo& op, bool may_wait, DWORD& error) {
    const std::uint64_t limit_ms = WriteLimitMs(file.timeouts, op.requested);
    const std::uint64_t deadline =
        limit_ms != 0 ? SaturatingAdd(op.started_ms, limit_ms) : kNoDeadline;
    const int fd = file.fd.Get();
    std::size_t done = op.done;
    int driver_error = 0;
    PrinterWriteResult result = PrinterWriteResult::Complete;
    switch (file.driver) {
    case PrinterDriver::UsbPrinter: {
        // Always waited for here, also when overlapped: it then completes at once.
        UsbPrinterWritePort port(fd);
        result = WriteBlocking(port, op.write_buffer, op.requested, deadline, done, driver_error);
        break;
    }
    case PrinterDriver::LinePrinter: {
        LinePrinterWritePort port(fd);
        result = WriteRetrying(port, op.write_buffer, op.requested, deadline, may_wait, done,
                               driver_error);
        break;
    }
    case PrinterDriver::None:
        return DriveWrite(fd, limit_ms, op, may_wait, error,
                          file.kind == DeviceKind::Terminal ? &file : nullptr);
    }
    op.done = static_cast<DWORD>(done);
    switch (result) {
    case PrinterWriteResult::Complete: return IoOutcome::Complete;
    case PrinterWriteResult::TimedOut: return IoOutcome::TimedOut;
    case PrinterWriteResult::Incomplete: return IoOutcome::Incomplete;
    case PrinterWriteResult::Failed: break;
    }
    error = ErrorFromErrno(driver_error);
    return IoOutcome::Failed;
}

// Waits for the terminal's output to leave before a read (comm_drain.h).
bool DrainBeforeRead(const FileObject& file, DWORD& error) {
    TerminalDrainPort port(file.fd.Get());
    DrainLimits limits;
    limits.stall_ms = DrainStallLimitMs(file.timeouts);
    limits.line_free_ms = file.line_clock.FreeAtMs();
    int drain_error = 0;
    switch (DrainOutput(port, limits, drain_error)) {
    case DrainResult::Drained: return true;
    case DrainResult::Stalled: error = ERROR_SEM_TIMEOUT; return false;
    case DrainResult::Failed: error = ErrorFromErrno(drain_error); return false;
    }
    return true;
}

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

// Throws away what a device that is no terminal has ready to read.
void DiscardInput(int fd) {
    unsigned char sink[4096];
    for (int i = 0; i < 64; ++i) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 0) <= 0 || (p.revents & POLLIN) == 0) {
            return;
        }
        if (::read(fd, sink, sizeof sink) <= 0) {
            return;
        }
    }
}

// ---------------------------------------------------------------------------
// Line settings

struct Speed {
    DWORD rate;
    speed_t code;
};

constexpr Speed kSpeeds[] = {
    {50, B50},           {75, B75},           {110, B110},         {134, B134},
    {150, B150},         {200, B200},         {300, B300},         {600, B600},
    {1200, B1200},       {1800, B1800},       {2400, B2400},       {4800, B4800},
    {9600, B9600},       {19200, B19200},     {38400, B38400},     {57600, B57600},
    {115200, B115200},   {230400, B230400},   {460800, B460800},   {500000, B500000},
    {576000, B576000},   {921600, B921600},   {1000000, B1000000}, {1152000, B1152000},
    {1500000, B1500000}, {2000000, B2000000},
};

bool SpeedCode(DWORD rate, speed_t& code) {
    for (const Speed& s : kSpeeds) {
        if (s.rate == rate) {
            code = s.code;
            return true;
        }
    }
    return false;
}

DWORD SpeedRate(speed_t code) {
    for (const Speed& s : kSpeeds) {
        if (s.code == code) {
            return s.rate;
        }
    }
    return 0;
}

// Binary, as a Windows comm handle always is: no echo, no line editing, no
// signals, no translation of input or output, 8 bits without parity, the
// modem's carrier ignored, a read takes what is there. The speed, the stop
// bits and CTS flow control stay as they are.
void ApplyRawMode(termios& t) {
    t.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | IGNPAR | PARMRK | INPCK | ISTRIP | INLCR |
                                        IGNCR | ICRNL | IXON | IXOFF | IXANY | IMAXBEL);
    t.c_oflag &= ~static_cast<tcflag_t>(OPOST);
    t.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHOE | ECHOK | ECHONL | ICANON | ISIG | IEXTEN);
    t.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | PARODD | CMSPAR);
    t.c_cflag |= static_cast<tcflag_t>(CS8 | CLOCAL | CREAD);
    t.c_cc[VMIN] = 1;
    t.c_cc[VTIME] = 0;
}

int SetAttributes(int fd, const termios& t) {
    int rc = 0;
    do {
        rc = ::tcsetattr(fd, TCSANOW, &t);
    } while (rc != 0 && errno == EINTR);
    return rc;
}

// Reads the modem lines; false where the port has none (pseudo-terminals).
bool ModemLines(int fd, int& bits, int& error) {
    if (::ioctl(fd, TIOCMGET, &bits) == 0) {
        return true;
    }
    error = errno;
    return false;
}

// Raises or lowers one modem line; a port without modem lines is fine.
bool SetModemLine(int fd, int line, bool raise, int& error) {
    if (::ioctl(fd, raise ? TIOCMBIS : TIOCMBIC, &line) == 0 || IsUnsupported(errno)) {
        return true;
    }
    error = errno;
    return false;
}

// Line errors counted by the driver since the last look, as CE_* flags.
DWORD NewLineErrors(int fd, LineErrorCounts& seen) {
    serial_icounter_struct now{};
    if (::ioctl(fd, TIOCGICOUNT, &now) != 0) {
        return 0;  // the driver keeps no counters (pseudo-terminals, many USB adapters)
    }
    DWORD errors = 0;
    if (seen.valid) {
        if (now.frame != seen.frame) errors |= CE_FRAME;
        if (now.parity != seen.parity) errors |= CE_RXPARITY;
        if (now.overrun != seen.overrun) errors |= CE_OVERRUN;
        if (now.brk != seen.brk) errors |= CE_BREAK;
        if (now.buf_overrun != seen.buf_overrun) errors |= CE_RXOVER;
    }
    seen.valid = true;
    seen.frame = now.frame;
    seen.parity = now.parity;
    seen.overrun = now.overrun;
    seen.brk = now.brk;
    seen.buf_overrun = now.buf_overrun;
    return errors;
}

}  // namespace

// ---------------------------------------------------------------------------
// Opening

BOOL PosixBackend::PrepareDevice(FileObject& file) {
    const int fd = file.fd.Get();
    if (file.kind == DeviceKind::Terminal) {
        // Keeps other programs (terminal emulators, modem probers) off the
        // port while we hold it. Root passes anyway, and a refusal is
        // harmless: the lock CreateFileA took already keeps out every
        // opener that asks for one.
        if (::ioctl(fd, TIOCEXCL) == 0) {
            file.exclusive.fd = UniqueFd(::fcntl(fd, F_DUPFD_CLOEXEC, 0));
            if (!file.exclusive.fd.IsValid()) {
                ::ioctl(fd, TIOCNXCL);  // could not be lifted at close: do without it
            }
        }
        // Binary from the start: the parallel link never sets line
        // settings, and a terminal standing in for its port must pass every
        // byte unchanged.
        termios t{};
        if (::tcgetattr(fd, &t) != 0) {
            SetLastError(ErrorFromErrno(errno));
            return FALSE;
        }
        ApplyRawMode(t);
        if (SetAttributes(fd, t) != 0) {
            SetLastError(ErrorFromErrno(errno));
            return FALSE;
        }
        NewLineErrors(fd, file.line_errors);
        // Received bytes are passed on at once, not after the adapter's
        // latency timer; where the driver has no such setting (pseudo-
        // terminals) nothing changes.
        serial_struct serial{};
        constexpr int kLowLatency = static_cast<int>(ASYNC_LOW_LATENCY);
        if (::ioctl(fd, TIOCGSERIAL, &serial) == 0 && (serial.flags & kLowLatency) == 0) {
            serial.flags |= kLowLatency;
            if (::ioctl(fd, TIOCSSERIAL, &serial) == 0) {
                file.low_latency_set = true;
            }
        }
    }
    // All waiting is done with poll(); the descriptor stays non-blocking.
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || ((flags & O_NONBLOCK) == 0 && ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) != 0)) {
        SetLastError(ErrorFromErrno(errno));
        return FALSE;
    }
    return TRUE;
}

// ---------------------------------------------------------------------------
// Reading and writing

namespace {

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

BOOL PosixBackend::FlushFileBuffers(HANDLE hFile) {
    FileObject* file = Find<FileObject>(hFile);
    if (file == nullptr) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    switch (file->kind) {
    case DeviceKind::Terminal: {
        // Returns once what was written has left the line, as on Windows.
        DWORD error = ERROR_SUCCESS;
        if (!DrainBeforeRead(*file, error)) {
            SetLastError(error);
            return FALSE;
        }
        break;
    }
    case DeviceKind::RegularFile:
        if (::fdatasync(file->fd.Get()) != 0 && errno != EINVAL) {
            SetLastError(ErrorFromErrno(errno));
            return FALSE;
        }
        break;
    case DeviceKind::Device:
        break;  // lp and usblp writes return only when the device has the bytes
    }
    SetLastError(ERROR_SUCCESS);
    return TRUE;
}

void PosixBackend::PrepareTerminalClose(FileObject& file) {
    const int fd = file.fd.Get();
    // What is still queued may leave while the queue keeps falling; what a
    // held line keeps is thrown away, so that close() does not wait for it
    // for the tty's closing wait (30 s by default).
    TerminalDrainPort port(fd);
    DrainLimits limits;
    limits.stall_ms = DrainStallLimitMs(file.timeouts);
    int drain_error = 0;
    if (DrainOutput(port, limits, drain_error) != DrainResult::Drained) {
        ::tcflush(fd, TCOFLUSH);
    }
    if (file.low_latency_set) {
        serial_struct serial{};
        if (::ioctl(fd, TIOCGSERIAL, &serial) == 0) {
            serial.flags &= ~static_cast<int>(ASYNC_LOW_LATENCY);
            ::ioctl(fd, TIOCSSERIAL, &serial);
        }
    }
}

// ---------------------------------------------------------------------------
// Comm calls

BOOL PosixBackend::PurgeComm(HANDLE hFile, DWORD dwFlags) {
    FileObject* file = Find<FileObject>(hFile);
    if (!IsCommDevice(file)) {
        SetLastError(ERROR_INVALID_HANDLE);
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
        if ((dwFlags & PURGE_TXCLEAR) != 0 && ::tcflush(fd, TCOFLUSH) != 0) {
            SetLastError(ErrorFromErrno(errno));
            return FALSE;
        }
        if ((dwFlags & PURGE_RXCLEAR) != 0 && ::tcflush(fd, TCIFLUSH) != 0) {
            SetLastError(ErrorFromErrno(errno));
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
    if (!IsCommDevice(Find<FileObject>(hFile))) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    SetLastError(ERROR_SUCCESS);
    return TRUE;
}

BOOL PosixBackend::GetCommState(HANDLE hFile, DCB* lpDCB) {
    FileObject* file = Find<FileObject>(hFile);
    if (!IsCommDevice(file)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (lpDCB == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (file->kind != DeviceKind::Terminal) {
        SetLastError(ERROR_NOT_SUPPORTED);  // lp, usblp: no line settings
        return FALSE;
    }
    const int fd = file->fd.Get();
    termios t{};
    if (::tcgetattr(fd, &t) != 0) {
        SetLastError(ErrorFromErrno(errno));
        return FALSE;
    }
    int lines = 0;
    int lines_error = 0;
    if (!ModemLines(fd, lines, lines_error)) {
        if (!IsUnsupported(lines_error)) {
            SetLastError(ErrorFromErrno(lines_error));
            return FALSE;
        }
        lines = TIOCM_DTR | TIOCM_RTS;  // no modem lines: always on
    }

    DCB dcb{};
    dcb.DCBlength = sizeof(DCB);
    dcb.BaudRate = SpeedRate(::cfgetospeed(&t));
    dcb.fBinary = 1;
    dcb.fParity = (t.c_iflag & INPCK) != 0;
    dcb.fOutxCtsFlow = (t.c_cflag & CRTSCTS) != 0;
    dcb.fOutxDsrFlow = file->dsr_flow ? 1 : 0;
    dcb.fDtrControl = (lines & TIOCM_DTR) != 0 ? DTR_CONTROL_ENABLE : DTR_CONTROL_DISABLE;
    dcb.fDsrSensitivity = 0;
    dcb.fTXContinueOnXoff = 0;
    dcb.fOutX = (t.c_iflag & IXON) != 0;
    dcb.fInX = (t.c_iflag & IXOFF) != 0;
    dcb.fRtsControl = (lines & TIOCM_RTS) != 0 ? RTS_CONTROL_ENABLE : RTS_CONTROL_DISABLE;
    dcb.XonLim = 2048;
    dcb.XoffLim = 512;
    switch (t.c_cflag & CSIZE) {
    case CS5: dcb.ByteSize = 5; break;
    case CS6: dcb.ByteSize = 6; break;
    case CS7: dcb.ByteSize = 7; break;
    default: dcb.ByteSize = 8; break;
    }
    if ((t.c_cflag & PARENB) == 0) {
        dcb.Parity = NOPARITY;
    } else if ((t.c_cflag & CMSPAR) != 0) {
        dcb.Parity = (t.c_cflag & PARODD) != 0 ? MARKPARITY : SPACEPARITY;
    } else {
        dcb.Parity = (t.c_cflag & PARODD) != 0 ? ODDPARITY : EVENPARITY;
    }
    dcb.StopBits = (t.c_cflag & CSTOPB) != 0 ? TWOSTOPBITS : ONESTOPBIT;
    dcb.XonChar = static_cast<char>(t.c_cc[VSTART]);
    dcb.XoffChar = static_cast<char>(t.c_cc[VSTOP]);
    *lpDCB = dcb;
    SetLastError(ERROR_SUCCESS);
    return TRUE;
}

BOOL PosixBackend::SetCommState(HANDLE hFile, DCB* lpDCB) {
    FileObject* file = Find<FileObject>(hFile);
    if (!IsCommDevice(file)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (lpDCB == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (file->kind != DeviceKind::Terminal) {
        SetLastError(ERROR_NOT_SUPPORTED);  // lp, usblp: no line settings
        return FALSE;
    }
    const DCB& dcb = *lpDCB;
    speed_t speed = B0;
    const bool valid =
        dcb.DCBlength == sizeof(DCB) && SpeedCode(dcb.BaudRate, speed) && dcb.ByteSize >= 5 &&
        dcb.ByteSize <= 8 && dcb.Parity <= SPACEPARITY &&
        (dcb.StopBits == ONESTOPBIT || dcb.StopBits == TWOSTOPBITS) &&  // no 1.5 stop bits here
        !((dcb.fOutX != 0 || dcb.fInX != 0) && dcb.XonChar == dcb.XoffChar);
    if (!valid) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }

    const int fd = file->fd.Get();
    termios t{};
    if (::tcgetattr(fd, &t) != 0) {
        SetLastError(ErrorFromErrno(errno));
        return FALSE;
    }
    ApplyRawMode(t);
    ::cfsetispeed(&t, speed);
    ::cfsetospeed(&t, speed);
    t.c_cflag &= ~static_cast<tcflag_t>(CSIZE | CSTOPB | CRTSCTS);
    static constexpr tcflag_t kSizes[] = {CS5, CS6, CS7, CS8};
    t.c_cflag |= kSizes[dcb.ByteSize - 5];
    switch (dcb.Parity) {
    case ODDPARITY: t.c_cflag |= static_cast<tcflag_t>(PARENB | PARODD); break;
    case EVENPARITY: t.c_cflag |= static_cast<tcflag_t>(PARENB); break;
    case MARKPARITY: t.c_cflag |= static_cast<tcflag_t>(PARENB | PARODD | CMSPAR); break;
    case SPACEPARITY: t.c_cflag |= static_cast<tcflag_t>(PARENB | CMSPAR); break;
    default: break;
    }
    if (dcb.StopBits == TWOSTOPBITS) {
        t.c_cflag |= static_cast<tcflag_t>(CSTOPB);
    }
    if (dcb.fOutxCtsFlow != 0) {
        t.c_cflag |= static_cast<tcflag_t>(CRTSCTS);
    }
    // fDsrSensitivity: Linux has no input gating by DSR; it is left aside.
    // fOutxDsrFlow is done before each write instead (below).
    if (dcb.fOutX != 0) {
        t.c_iflag |= static_cast<tcflag_t>(IXON);
    }
    if (dcb.fInX != 0) {
        t.c_iflag |= static_cast<tcflag_t>(IXOFF);
    }
    if (dcb.fParity != 0) {
        t.c_iflag |= static_cast<tcflag_t>(INPCK);
    }
    t.c_cc[VSTART] = static_cast<cc_t>(dcb.XonChar);
    t.c_cc[VSTOP] = static_cast<cc_t>(dcb.XoffChar);
    if (SetAttributes(fd, t) != 0) {
        SetLastError(ErrorFromErrno(errno));
        return FALSE;
    }

    // The line clock runs from now on at the line's speed and frame, and
    // DSR output flow control is done before each write (DriveWrite).
    file->line_clock.SetLine(dcb.BaudRate, dcb.ByteSize, dcb.Parity != NOPARITY,
                             dcb.StopBits == TWOSTOPBITS ? 2 : 1);
    file->dsr_flow = dcb.fOutxDsrFlow != 0;

    // DTR handshake does not exist here (DTR is raised); RTS handshake is
    // the kernel's own under CRTSCTS and raises RTS otherwise; RTS toggle
    // raises RTS.
    int line_error = 0;
    if (!SetModemLine(fd, TIOCM_DTR, dcb.fDtrControl != DTR_CONTROL_DISABLE, line_error) ||
        !SetModemLine(fd, TIOCM_RTS, dcb.fRtsControl != RTS_CONTROL_DISABLE, line_error)) {
        SetLastError(ErrorFromErrno(line_error));
        return FALSE;
    }
    SetLastError(ERROR_SUCCESS);
    return TRUE;
}

BOOL PosixBackend::GetCommTimeouts(HANDLE hFile, COMMTIMEOUTS* lpCommTimeouts) {
    FileObject* file = Find<FileObject>(hFile);
    if (!IsCommDevice(file)) {
        SetLastError(ERROR_INVALID_HANDLE);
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
    FileObject* file = Find<FileObject>(hFile);
    if (!IsCommDevice(file)) {
        SetLastError(ERROR_INVALID_HANDLE);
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
    FileObject* file = Find<FileObject>(hFile);
    if (!IsCommDevice(file)) {
        SetLastError(ERROR_INVALID_HANDLE);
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
        if (terminal) {
            int out_queue = 0;
            if (::ioctl(fd, TIOCOUTQ, &out_queue) == 0) {
                stat.cbOutQue = out_queue > 0 ? static_cast<DWORD>(out_queue) : 0u;
            } else if (!IsUnsupported(errno)) {
                SetLastError(ErrorFromErrno(errno));
                return FALSE;
            }
            termios t{};
            int lines = 0;
            if (::tcgetattr(fd, &t) == 0 && (t.c_cflag & CRTSCTS) != 0 &&
                ModemLines(fd, lines, error) && (lines & TIOCM_CTS) == 0) {
                stat.fCtsHold = 1;
            }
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
