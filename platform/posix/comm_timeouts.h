// How a port handle's COMMTIMEOUTS bound one read or one write. The engine
// sets them so that a printer that stops answering, or stops taking bytes,
// ends the operation in time instead of hanging the download; these rules say
// when that is, for terminals, lp and usblp alike.
#pragma once

#include <cstdint>

#include "platform/win_types.h"

namespace win::posix {

// No deadline: the operation may wait for ever.
inline constexpr std::uint64_t kNoDeadline = UINT64_MAX;

inline std::uint64_t SaturatingAdd(std::uint64_t a, std::uint64_t b) {
    return a > kNoDeadline - b ? kNoDeadline : a + b;
}

// When a read of n bytes ends, from the handle's COMMTIMEOUTS.
struct ReadRules {
    bool at_once = false;         // interval MAXDWORD, no totals: what is there now
    bool on_first_bytes = false;  // interval and multiplier MAXDWORD, a constant: the first bytes
    bool settle_for_any = false;  // end as soon as some bytes came and no more are there
    std::uint64_t total_ms = 0;     // whole read, from its start; 0: none
    std::uint64_t interval_ms = 0;  // between two bytes, after the first; 0: none
};

ReadRules ReadRulesFor(const COMMTIMEOUTS& t, DWORD n);

// The longest a write of n bytes may take; 0: no limit.
std::uint64_t WriteLimitMs(const COMMTIMEOUTS& t, DWORD n);

// A poll() time-out that ends at the deadline (-1: none).
int PollTimeout(std::uint64_t deadline, std::uint64_t now);

}  // namespace win::posix
