#include "platform/posix/comm_flow.h"

#include <sys/ioctl.h>
#include <time.h>

#include <algorithm>
#include <cerrno>

#include "platform/posix/clock.h"
#include "platform/posix/errno_map.h"

namespace win::posix {
namespace {

// How often DSR is looked at while it is low: a printer raises it again
// when it has made room, and a few milliseconds are nothing against the time
// it takes to empty its buffer.
constexpr std::uint32_t kDsrLookMs = 2;

}  // namespace

FlowResult WaitForDsr(ModemPort& port, std::uint64_t deadline_ms, int& error) {
    error = 0;
    for (;;) {
        int bits = 0;
        switch (port.ModemLines(bits, error)) {
        case DrainProbe::Ok: break;
        case DrainProbe::Unsupported: error = 0; return FlowResult::Ready;  // no modem lines
        case DrainProbe::Failed: return FlowResult::Failed;
        }
        if ((bits & TIOCM_DSR) != 0) {
            return FlowResult::Ready;
        }
        const std::uint64_t now = port.NowMs();
        if (now >= deadline_ms) {
            return FlowResult::TimedOut;
        }
        port.SleepMs(static_cast<std::uint32_t>(std::min<std::uint64_t>(deadline_ms - now, kDsrLookMs)));
    }
}

DrainProbe TerminalModemPort::ModemLines(int& bits, int& error) {
    if (::ioctl(fd_, TIOCMGET, &bits) != 0) {
        error = errno;
        return IsUnsupported(error) ? DrainProbe::Unsupported : DrainProbe::Failed;
    }
    return DrainProbe::Ok;
}

void TerminalModemPort::SleepMs(std::uint32_t ms) {
    win::posix::SleepMs(ms);
}

std::uint64_t TerminalModemPort::NowMs() {
    return MonotonicMs();
}

}  // namespace win::posix
