// Output flow control by DSR, which the Linux tty layer does not have.
//
// A printer set to DTR/DSR handshake drops DSR while its buffer is full;
// Windows then holds the output back, and so must we, or the printer is
// overrun and bytes are lost. The tty layer only knows CTS (CRTSCTS), so
// before each write the comm code waits for DSR to be high, within the
// write's time-out. A port without modem lines (a pseudo-terminal) counts
// as DSR high.
//
// The steps go through an interface so that the rule can be tested with
// scripted modem lines and a fake clock.
#pragma once

#include <cstdint>

#include "platform/posix/comm_drain.h"

namespace win::posix {

class ModemPort {
public:
    ModemPort() = default;
    ModemPort(const ModemPort&) = delete;
    ModemPort& operator=(const ModemPort&) = delete;
    virtual ~ModemPort() = default;

    // The modem lines (TIOCMGET), as TIOCM_* bits.
    virtual DrainProbe ModemLines(int& bits, int& error) = 0;
    virtual void SleepMs(std::uint32_t ms) = 0;
    virtual std::uint64_t NowMs() = 0;
};

enum class FlowResult {
    Ready,     // DSR is high (or the port has no modem lines)
    TimedOut,  // DSR stayed low until the deadline
    Failed,    // reading the lines failed; error holds errno
};

// Waits until DSR is high or the monotonic deadline (UINT64_MAX: none) has passed.
FlowResult WaitForDsr(ModemPort& port, std::uint64_t deadline_ms, int& error);

// The ModemPort of a real terminal descriptor.
class TerminalModemPort final : public ModemPort {
public:
    explicit TerminalModemPort(int fd) : fd_(fd) {}
    DrainProbe ModemLines(int& bits, int& error) override;
    void SleepMs(std::uint32_t ms) override;
    std::uint64_t NowMs() override;

private:
    int fd_;
};

}  // namespace win::posix
