// The time-out rules of a port handle (comm_timeouts.h).
#include "platform/posix/comm_timeouts.h"

#include <algorithm>
#include <climits>

namespace win::posix {

// Turns a handle's time-out settings and a request's byte count into millisecond limits, and a
// deadline into a poll() wait, by pure arithmetic with no state kept.
ReadRules ReadRulesFor(const COMMTIMEOUTS& t, DWORD n) {
    ReadRules rules;
    // Widened before multiplying, so even the largest DWORDs fit: multiplier 10, n 100, constant
    // 500 give 1500.
    const std::uint64_t total =
        static_cast<std::uint64_t>(t.ReadTotalTimeoutMultiplier) * n + t.ReadTotalTimeoutConstant;
    if (t.ReadIntervalTimeout == MAXDWORD) {
        if (t.ReadTotalTimeoutMultiplier == 0 && t.ReadTotalTimeoutConstant == 0) {
            rules.at_once = true;
        } else if (t.ReadTotalTimeoutMultiplier == MAXDWORD && t.ReadTotalTimeoutConstant != 0 &&
                   t.ReadTotalTimeoutConstant != MAXDWORD) {
            // Here the multiplier is only a marker, so the constant alone is the limit, whatever n
            // is.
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

std::uint64_t WriteLimitMs(const COMMTIMEOUTS& t, DWORD n) {
    return static_cast<std::uint64_t>(t.WriteTotalTimeoutMultiplier) * n +
           t.WriteTotalTimeoutConstant;
}

int PollTimeout(std::uint64_t deadline, std::uint64_t now) {
    if (deadline == kNoDeadline) {
        return -1;
    }
    // Clamped to fit poll()'s int; a wait cut short this way can end before the deadline.
    return static_cast<int>(std::min<std::uint64_t>(deadline - now, INT_MAX));
}

}  // namespace win::posix
