// The ports of the fake platform: a serial port, parallel port or USB printer
// as a test scripts it, under the exact name the engine opens. What the port
// reports, what it takes and refuses, what it answers, and how each
// overlapped operation goes. One kind of port serves all three links: the
// fake has no driver to tell them apart, only what the engine asks of them.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <vector>

#include "platform/win_types.h"

namespace kivo::test {

// How one overlapped read or write of a port goes.
struct OverlappedStep {
    enum Kind { Complete, Pending, Fail };
    Kind kind = Complete;
    int incomplete_waits = 0;  // Pending: waits that answer ERROR_IO_INCOMPLETE first
    win::DWORD error = 0;      // Fail: the call's error; Pending: nonzero makes the wait fail with it
    win::DWORD wait_count = 0; // Pending with a failing wait: the byte count the failed wait reports
};

// A serial port, parallel port or USB printer as the fake knows it, under the
// exact name the engine opens.
struct FakePort {
    win::DWORD open_error = 0;        // nonzero: CreateFileA fails with it
    win::DCB dcb{};                   // what the port reports before anything is set
    bool refuse_comm_state = false;   // SetCommState fails
    win::COMMTIMEOUTS timeouts{};     // last set (or as reported)
    std::vector<std::uint8_t> written;
    std::deque<std::uint8_t> input;   // bytes waiting to be read
    // The port takes this many bytes in all; later writes come short (TRUE
    // with fewer bytes, as a write time-out does), or fail with write_error.
    std::optional<std::size_t> write_limit;
    win::DWORD write_error = 0;
    std::deque<OverlappedStep> write_steps;  // one per overlapped write; empty: completes at once
    std::deque<OverlappedStep> read_steps;   // one per overlapped read; empty: completes at once
    bool clear_comm_error_fails = false;
    win::DWORD flush_error = 0;       // nonzero: FlushFileBuffers fails with it (output held)
    // The printer's reaction to bytes written (for example a reply into input).
    std::function<void(FakePort&, const std::uint8_t*, std::size_t)> on_write;
    int opens = 0;
};

// The DCB a port reports before anything is set: 9600 bit/s, 8N1, no flow
// control, the usual XON/XOFF limits and characters.
win::DCB DefaultPortDcb();

}  // namespace kivo::test
