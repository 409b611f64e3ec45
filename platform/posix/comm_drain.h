// Waiting for a terminal's output to leave the machine before a read.
//
// Windows completes a serial write only when its bytes have left the driver;
// Linux takes kilobytes into the tty's output queue and returns at once. A
// reply's time-out must not start while our own request is still on the
// wire, so the comm code waits for the queue to empty before each read on a
// terminal (and before the pause that gives the printer time to write its
// flash). tcdrain() cannot be used for that: it waits for ever while the
// peer holds CTS low. This wait watches the queue fall instead and gives up
// when it stops falling.
//
// The queue is not the whole story: a USB serial adapter holds a few hundred
// bytes more in its chip, which TIOCOUTQ never shows, and a pseudo-terminal
// reports no queue at all however far its reader is behind. So the wait also
// follows a line clock: from the line's speed and the bytes written, the
// time at which the last of them will have left the wire.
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

// When the bytes written to a serial line will have left it. Each write moves
// "the line is free at" forward by its bytes' time on the wire (start bit,
// data bits, parity bit, stop bits, at the line's speed), counted from now or
// from the end of the bytes before it, whichever is later.
class LineClock {
public:
    // The line's frame; a speed of 0 turns the clock off (a terminal standing
    // in for a parallel port has no line to pace).
    void SetLine(std::uint32_t baud, int data_bits, bool parity, int stop_bits);
    bool On() const { return baud_ != 0; }
    void Written(std::uint64_t bytes, std::uint64_t now_ns);
    // Monotonic nanoseconds at which the line is free; 0 when off or unused.
    std::uint64_t FreeAtNs() const { return free_at_ns_; }
    // The same in milliseconds, rounded up, for the waits.
    std::uint64_t FreeAtMs() const { return (free_at_ns_ + 999999u) / 1000000u; }
    std::uint64_t BitsPerByte() const { return bits_per_byte_; }

private:
    std::uint32_t baud_ = 0;
    std::uint64_t bits_per_byte_ = 10;
    std::uint64_t free_at_ns_ = 0;
};

struct DrainLimits {
    // Give up when the queue has not fallen for longer than this.
    std::uint32_t stall_ms = 5000;
    // How long to wait for the transmitter-empty bit once the queue is empty;
    // after that the read goes ahead (what the UART still holds is at most
    // its FIFO).
    std::uint32_t transmitter_ms = 100;
    // The line clock: monotonic milliseconds at which the last byte written
    // has left the wire (0: no clock). The wait lasts at least until then.
    std::uint64_t line_free_ms = 0;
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
