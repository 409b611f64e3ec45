// The pace of a simulated serial line: a byte takes 10 bit times (8N1), so
// once bytes start coming, byte i of the run may be read no earlier than
// t0 + i * 10 / baud seconds, t0 being the time the run's first byte was
// read. The times are computed from t0 and the count, never added up, so a
// long transfer does not drift however the reads are chunked. A run ends when
// the printer has read everything the line held (the line went idle); the
// next byte then starts a new run when it comes, but never before the slot
// the old run had for it, so the line is never faster than its speed.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>

namespace kivo::sim {

class LinePacer {
public:
    using Clock = std::chrono::steady_clock;
    using Time = Clock::time_point;

    // `baud` in bit/s; 0 or less: not paced.
    explicit LinePacer(int baud);

    bool paced() const { return baud_ > 0; }

    // How many bytes the printer may read at `now` (any number when not paced).
    std::size_t Allowed(Time now) const;

    // The printer read `n` bytes at `now`. `drained`: the line held fewer
    // bytes than were asked for, so the printer has caught up with it.
    void Took(std::size_t n, Time now, bool drained);

    // The earliest time the next byte may be read.
    Time NextByteAt() const;

    // How long to wait, in whole milliseconds rounded up (a wake-up is never
    // early), until the next byte may be read: 0 when one may be read now,
    // -1 when the line is not paced.
    int WaitMs(Time now) const;

    // The line went idle: the next byte starts a new run at once.
    void Restart();

    // Bytes read in the current run.
    std::uint64_t taken() const { return taken_; }

private:
    // The time of byte `index` of the current run.
    Time SlotOf(std::uint64_t index) const;
    // Bytes of the current run whose slots are at or before `now`.
    std::uint64_t DueBy(Time now) const;

    std::uint64_t baud_;
    bool running_ = false;    // a run has begun
    bool caught_up_ = false;  // the printer read all the line held
    Time start_{};
    std::uint64_t taken_ = 0;
};

}  // namespace kivo::sim
