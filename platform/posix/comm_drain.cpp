#include "platform/posix/comm_drain.h"

#include <sys/ioctl.h>
#include <time.h>

#include <algorithm>
#include <cerrno>

#include "platform/posix/clock.h"
#include "platform/posix/errno_map.h"

namespace win::posix {
namespace {

// Time between two looks at the queue: about as long as the queue takes to
// send at the fastest common rates, 1 to 10 ms, so that a long queue on a
// slow line does not wake us thousands of times and a short one is noticed
// promptly.
std::uint32_t PauseFor(std::uint32_t queued) {
    return std::clamp<std::uint32_t>(queued / 64u, 1u, 10u);
}

}  // namespace

DrainResult DrainOutput(DrainPort& port, const DrainLimits& limits, int& error) {
    error = 0;
    // The queue, until it is empty or stops falling.
    std::uint32_t lowest = 0;
    std::uint64_t last_progress = port.NowMs();
    bool first = true;
    for (;;) {
        std::uint32_t queued = 0;
        const DrainProbe probe = port.OutputQueue(queued, error);
        if (probe == DrainProbe::Failed) {
            return DrainResult::Failed;
        }
        if (probe == DrainProbe::Unsupported || queued == 0) {
            break;
        }
        const std::uint64_t now = port.NowMs();
        if (first || queued < lowest) {
            first = false;
            lowest = queued;
            last_progress = now;
        } else if (now - last_progress > limits.stall_ms) {
            return DrainResult::Stalled;
        }
        port.SleepMs(PauseFor(queued));
    }

    // What the driver no longer shows: the bytes in a USB adapter's chip, or
    // behind a pseudo-terminal. The line clock knows when they have left.
    for (std::uint64_t now = port.NowMs(); now < limits.line_free_ms; now = port.NowMs()) {
        port.SleepMs(static_cast<std::uint32_t>(std::min<std::uint64_t>(limits.line_free_ms - now, 1000u)));
    }

    // The last bytes in the UART itself, where the driver can tell.
    const std::uint64_t start = port.NowMs();
    for (;;) {
        bool empty = false;
        const DrainProbe probe = port.TransmitterEmpty(empty, error);
        if (probe == DrainProbe::Failed) {
            return DrainResult::Failed;
        }
        if (probe == DrainProbe::Unsupported || empty) {
            error = 0;
            return DrainResult::Drained;
        }
        if (port.NowMs() - start >= limits.transmitter_ms) {
            return DrainResult::Drained;
        }
        port.SleepMs(1);
    }
}

void LineClock::SetLine(std::uint32_t baud, int data_bits, bool parity, int stop_bits) {
    baud_ = baud;
    bits_per_byte_ = 1u + static_cast<std::uint64_t>(data_bits) + (parity ? 1u : 0u) +
                     static_cast<std::uint64_t>(stop_bits);
}

void LineClock::Written(std::uint64_t bytes, std::uint64_t now_ns) {
    if (baud_ == 0 || bytes == 0) {
        return;
    }
    const std::uint64_t wire_ns = (bytes * bits_per_byte_ * 1000000000u + baud_ - 1u) / baud_;
    free_at_ns_ = std::max(free_at_ns_, now_ns) + wire_ns;
}

std::uint32_t DrainStallLimitMs(const COMMTIMEOUTS& timeouts) {
    if (timeouts.WriteTotalTimeoutMultiplier != 0) {
        return timeouts.WriteTotalTimeoutMultiplier;
    }
    if (timeouts.WriteTotalTimeoutConstant != 0) {
        return timeouts.WriteTotalTimeoutConstant;
    }
    return 5000;
}

DrainProbe TerminalDrainPort::OutputQueue(std::uint32_t& bytes, int& error) {
    int queued = 0;
    if (::ioctl(fd_, TIOCOUTQ, &queued) != 0) {
        error = errno;
        return IsUnsupported(error) ? DrainProbe::Unsupported : DrainProbe::Failed;
    }
    bytes = queued > 0 ? static_cast<std::uint32_t>(queued) : 0u;
    return DrainProbe::Ok;
}

DrainProbe TerminalDrainPort::TransmitterEmpty(bool& empty, int& error) {
    unsigned int status = 0;
    if (::ioctl(fd_, TIOCSERGETLSR, &status) != 0) {
        error = errno;
        // Pseudo-terminals and USB serial adapters mostly have no such register.
        return IsUnsupported(error) ? DrainProbe::Unsupported : DrainProbe::Failed;
    }
    empty = (status & TIOCSER_TEMT) != 0;
    return DrainProbe::Ok;
}

void TerminalDrainPort::SleepMs(std::uint32_t ms) {
    win::posix::SleepMs(ms);
}

std::uint64_t TerminalDrainPort::NowMs() {
    return MonotonicMs();
}

}  // namespace win::posix
