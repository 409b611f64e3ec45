#include "tools/printer-sim/line_pacer.h"

#include <algorithm>
#include <limits>

namespace kivo::sim {
namespace {

// A byte of 10 bits takes kByteNs / baud nanoseconds.
constexpr std::uint64_t kByteNs = 10'000'000'000;

}  // namespace

LinePacer::LinePacer(int baud) : baud_(baud > 0 ? static_cast<std::uint64_t>(baud) : 0) {}

LinePacer::Time LinePacer::SlotOf(std::uint64_t index) const {
    // index * kByteNs / baud, rounded up, without overflow for any index a
    // line reaches.
    const std::uint64_t whole = index / baud_;
    const std::uint64_t part = index % baud_;
    const std::uint64_t ns = whole * kByteNs + (part * kByteNs + baud_ - 1) / baud_;
    return start_ + std::chrono::nanoseconds(static_cast<std::chrono::nanoseconds::rep>(ns));
}

std::uint64_t LinePacer::DueBy(Time now) const {
    if (now < start_) {
        return 0;
    }
    const auto elapsed = static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::nanoseconds>(now - start_).count());
    // floor(elapsed * baud / kByteNs) slots lie after the first one.
    return elapsed / kByteNs * baud_ + (elapsed % kByteNs) * baud_ / kByteNs + 1;
}

std::size_t LinePacer::Allowed(Time now) const {
    if (!paced()) {
        return std::numeric_limits<std::size_t>::max();
    }
    if (!running_) {
        return 1;  // the first byte after an idle line is read when it comes
    }
    if (caught_up_) {
        return now >= SlotOf(taken_) ? 1 : 0;
    }
    const std::uint64_t due = DueBy(now);
    if (due <= taken_) {
        return 0;
    }
    return static_cast<std::size_t>(
        std::min<std::uint64_t>(due - taken_, std::numeric_limits<std::size_t>::max()));
}

void LinePacer::Took(std::size_t n, Time now, bool drained) {
    if (!paced()) {
        return;
    }
    if (n > 0) {
        // After the line was idle the byte that came is the first of a new
        // run, unless it is early for the slot the old run had for it.
        if (!running_ || (caught_up_ && now > SlotOf(taken_))) {
            start_ = now;
            taken_ = 0;
            running_ = true;
        }
        taken_ += n;
        caught_up_ = false;
    }
    if (drained) {
        caught_up_ = true;
    }
}

LinePacer::Time LinePacer::NextByteAt() const {
    return running_ ? SlotOf(taken_) : Time{};
}

int LinePacer::WaitMs(Time now) const {
    if (!paced()) {
        return -1;
    }
    if (Allowed(now) > 0) {
        return 0;
    }
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(NextByteAt() - now).count();
    const auto ms = (ns + 999'999) / 1'000'000;
    return static_cast<int>(std::clamp<decltype(ms)>(ms, 1, std::numeric_limits<int>::max()));
}

void LinePacer::Restart() {
    running_ = false;
    caught_up_ = false;
    taken_ = 0;
}

}  // namespace kivo::sim
