// The read and write loops under every port I/O (device_transfer.h).
#include "platform/posix/device_transfer.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <optional>

#include "platform/posix/clock.h"
#include "platform/posix/comm_flow.h"
#include "platform/posix/errno_map.h"

namespace win::posix {
namespace {

void PauseMs(int ms) {
    SleepMs(static_cast<std::uint32_t>(ms));
}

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

// An operation that found nothing to do: it stops at its deadline, hands back
// to a caller that may not wait (an overlapped operation stays pending), or
// waits for the descriptor. Nothing means: try the operation again.
std::optional<IoOutcome> AwaitReady(Waiter& waiter, std::uint64_t deadline, std::uint64_t now,
                                    bool may_wait, DWORD& error) {
    if (deadline != kNoDeadline && now >= deadline) {
        return IoOutcome::TimedOut;
    }
    if (!may_wait) {
        return IoOutcome::Incomplete;
    }
    int wait_error = 0;
    switch (waiter.Wait(PollTimeout(deadline, now), wait_error)) {
    case WaitResult::Again: return std::nullopt;
    case WaitResult::HungUp: error = ERROR_GEN_FAILURE; return IoOutcome::Failed;
    case WaitResult::Failed: error = ErrorFromErrno(wait_error); return IoOutcome::Failed;
    }
    return std::nullopt;
}

}  // namespace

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
        if (const auto stop = AwaitReady(waiter, deadline, now, may_wait, error)) {
            return *stop;
        }
    }
}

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
        if (const auto stop = AwaitReady(waiter, deadline, now, may_wait, error)) {
            return *stop;
        }
    }
}

}  // namespace win::posix
