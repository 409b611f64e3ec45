// Waiting for a terminal's output to leave the machine before a read.
//
// Windows completes a serial write only when its bytes have left the driver;
// Linux takes kilobytes into the tty's output queue and returns at once. A
// reply's time-out must not start while our own request is still on the
// wire, so the comm code waits for the queue to empty before each read on a
// terminal. tcdrain() cannot be used for that: it waits for ever while the
// peer holds CTS low. This wait watches the queue fall instead and gives up
// when it stops falling.
//
// The steps go through an interface so that the rule can be tested with a
// fake queue and a fake clock.
#pragma once

#include <cstdint>

#include "platform/win_types.h"

namespace win::posix {

// The answer of one probe of the port.
enum class DrainProbe {
    Ok,           // the value was read
    Unsupported,  // the driver does not answer this question (ENOTTY, EINVAL)
    Failed,       // the port failed (error holds errno)
};

class DrainPort {
public:
    DrainPort() = default;
    DrainPort(const DrainPort&) = delete;
    DrainPort& operator=(const DrainPort&) = delete;
    virtual ~DrainPort() = default;

    // Bytes in the driver's output queue (TIOCOUTQ).
    virtual DrainProbe OutputQueue(std::uint32_t& bytes, int& error) = 0;
    // Whether the transmitter has sent its last bit (TIOCSERGETLSR, TIOCSER_TEMT).
    virtual DrainProbe TransmitterEmpty(bool& empty, int& error) = 0;
    virtual void SleepMs(std::uint32_t ms) = 0;
    virtual std::uint64_t NowMs() = 0;
};

struct DrainLimits {
    // Give up when the queue has not fallen for longer than this.
    std::uint32_t stall_ms = 5000;
    // How long to wait for the transmitter-empty bit once the queue is empty;
    // after that the read goes ahead (what the UART still holds is at most
    // its FIFO).
    std::uint32_t transmitter_ms = 100;
};

enum class DrainResult {
    Drained,  // the output has left (or the driver cannot tell more)
    Stalled,  // the queue stopped falling (flow control holds it)
    Failed,   // a probe failed; error holds errno
};

DrainResult DrainOutput(DrainPort& port, const DrainLimits& limits, int& error);

// The stall bound for a handle's time-outs: the per-byte write time-out,
// else the constant one, else 5 seconds.
std::uint32_t DrainStallLimitMs(const COMMTIMEOUTS& timeouts);

// The DrainPort of a real terminal descriptor.
class TerminalDrainPort final : public DrainPort {
public:
    explicit TerminalDrainPort(int fd) : fd_(fd) {}
    DrainProbe OutputQueue(std::uint32_t& bytes, int& error) override;
    DrainProbe TransmitterEmpty(bool& empty, int& error) override;
    void SleepMs(std::uint32_t ms) override;
    std::uint64_t NowMs() override;

private:
    int fd_;
};

}  // namespace win::posix
