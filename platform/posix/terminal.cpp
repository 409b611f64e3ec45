// Serial terminals beyond their bytes (terminal.h), and the open and close
// of a terminal handle.
#include "platform/posix/terminal.h"

#include "platform/posix/posix_backend.h"

#include <fcntl.h>
#include <linux/serial.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>

#include "platform/posix/comm_drain.h"
#include "platform/posix/errno_map.h"

namespace win::posix {

ExclusiveTerminal::~ExclusiveTerminal() {
    if (fd.IsValid()) {
        ::ioctl(fd.Get(), TIOCNXCL);
    }
}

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

bool ModemLines(int fd, int& bits, int& error) {
    if (::ioctl(fd, TIOCMGET, &bits) == 0) {
        return true;
    }
    error = errno;
    return false;
}

bool SetModemLine(int fd, int line, bool raise, int& error) {
    if (::ioctl(fd, raise ? TIOCMBIS : TIOCMBIC, &line) == 0 || IsUnsupported(errno)) {
        return true;
    }
    error = errno;
    return false;
}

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

bool PurgeTerminal(int fd, DWORD dwFlags, int& error) {
    if ((dwFlags & PURGE_TXCLEAR) != 0 && ::tcflush(fd, TCOFLUSH) != 0) {
        error = errno;
        return false;
    }
    if ((dwFlags & PURGE_RXCLEAR) != 0 && ::tcflush(fd, TCIFLUSH) != 0) {
        error = errno;
        return false;
    }
    return true;
}

bool TerminalOutputState(int fd, COMSTAT& stat, int& error) {
    int out_queue = 0;
    if (::ioctl(fd, TIOCOUTQ, &out_queue) == 0) {
        stat.cbOutQue = out_queue > 0 ? static_cast<DWORD>(out_queue) : 0u;
    } else if (!IsUnsupported(errno)) {
        error = errno;
        return false;
    }
    termios t{};
    int lines = 0;
    int lines_error = 0;
    if (::tcgetattr(fd, &t) == 0 && (t.c_cflag & CRTSCTS) != 0 &&
        ModemLines(fd, lines, lines_error) && (lines & TIOCM_CTS) == 0) {
        stat.fCtsHold = 1;
    }
    return true;
}

BOOL PosixBackend::PrepareTerminal(FileObject& file) {
    const int fd = file.fd.Get();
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
    // What the line was set to before us (a console on the port, another
    // program's speed) is put back when the handle closes.
    file.found_settings = t;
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
    // The line as the open found it: speed, frame, flow control and line
    // discipline, once our output has left or been thrown away (TCSANOW
    // never waits for the line).
    if (file.found_settings) {
        SetAttributes(fd, *file.found_settings);
    }
    if (file.low_latency_set) {
        serial_struct serial{};
        if (::ioctl(fd, TIOCGSERIAL, &serial) == 0) {
            serial.flags &= ~static_cast<int>(ASYNC_LOW_LATENCY);
            ::ioctl(fd, TIOCSSERIAL, &serial);
        }
    }
}

}  // namespace win::posix
