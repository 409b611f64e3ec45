// Moving bytes between a buffer and a port's descriptor within the port's
// time-outs: the loop under every ReadFile and WriteFile of a terminal, and of
// a printer device where its driver needs nothing else. Kept apart from the
// calls so that the blocking and the overlapped forms share one loop, and so
// that none of it knows where the bytes came from.
//
// The descriptor stays non-blocking all the time; every wait is a poll()
// measured against the monotonic clock. The lp driver has no poll at all and
// so always looks readable and writable; waits there fall back to short
// sleeps.
#pragma once

#include <cstdint>

#include "platform/posix/comm_timeouts.h"
#include "platform/posix/kernel_objects.h"

namespace win::posix {

enum class IoOutcome {
    Complete,    // all bytes moved, or the read ended by its rules
    TimedOut,    // the time-outs ended it early
    Incomplete,  // not finished, and waiting was not allowed
    Failed,      // error holds the Win32 code
};

// Reads into op until it is complete by the rules. last_byte_ms is the time
// the last byte came (for the interval time-out).
IoOutcome DriveRead(int fd, bool terminal, const ReadRules& rules, PendingIo& op,
                    std::uint64_t& last_byte_ms, bool may_wait, DWORD& error);

// Writes from op until all bytes went or limit_ms (from the operation's
// start; 0: none) has passed. `line` is the terminal whose line clock the
// bytes move on and whose DSR they wait for, if any.
IoOutcome DriveWrite(int fd, std::uint64_t limit_ms, PendingIo& op, bool may_wait, DWORD& error,
                     FileObject* line);

}  // namespace win::posix
