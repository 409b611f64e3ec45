// The pace of the simulated serial line, on a clock the test moves: byte i of
// a run is read no earlier than t0 + i * 10 / baud, however the reads are
// chunked (no drift), a line with nothing due is waited for until its next
// byte (never polled early), and an idle line starts a new run instead of
// handing over a burst of saved-up bytes.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>

#include "tools/printer-sim/line_pacer.h"

namespace kivo::sim {
namespace {

using std::chrono::microseconds;
using std::chrono::milliseconds;
using std::chrono::nanoseconds;
using Time = LinePacer::Time;

const Time kT0 = Time{} + std::chrono::hours(1);

// Whole bytes whose slots have come `elapsed` after the first one.
std::uint64_t DueAfter(nanoseconds elapsed, int baud) {
    return static_cast<std::uint64_t>(elapsed.count()) * static_cast<std::uint64_t>(baud) / 10'000'000'000u + 1;
}

TEST(LinePacerTest, AnUnpacedLineReadsAnythingAndNeverWaits) {
    LinePacer pacer(0);
    EXPECT_FALSE(pacer.paced());
    EXPECT_GT(pacer.Allowed(kT0), 1'000'000u);
    EXPECT_EQ(pacer.WaitMs(kT0), -1);
}

TEST(LinePacerTest, EachByteHasItsSlotAndTheWaitEndsNoEarlier) {
    const struct {
        int baud;
        nanoseconds byte;  // 10 bits, rounded up
        int wait_ms;       // the poll time-out after a byte, rounded up
    } cases[] = {
        {115200, nanoseconds(86806), 1},
        {38400, nanoseconds(260417), 1},
        {4800, nanoseconds(2083334), 3},
        {300, nanoseconds(33333334), 34},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.baud);
        LinePacer pacer(c.baud);
        EXPECT_EQ(pacer.Allowed(kT0), 1u);  // the first byte is read when it comes
        pacer.Took(1, kT0, false);
        EXPECT_EQ(pacer.Allowed(kT0), 0u);
        EXPECT_EQ(pacer.NextByteAt(), kT0 + c.byte);
        EXPECT_EQ(pacer.Allowed(pacer.NextByteAt() - nanoseconds(1)), 0u);
        EXPECT_EQ(pacer.Allowed(pacer.NextByteAt()), 1u);
        EXPECT_EQ(pacer.WaitMs(kT0), c.wait_ms);
        EXPECT_GE(kT0 + milliseconds(pacer.WaitMs(kT0)), pacer.NextByteAt());
        EXPECT_EQ(pacer.WaitMs(pacer.NextByteAt()), 0);
    }
}

// A line that always has bytes waiting, read by a loop that sleeps as the
// pacer says and wakes late by a changing amount, for 10 s of line time.
TEST(LinePacerTest, AFullLineIsReadOnItsScheduleWithoutDriftAndWithoutBusyWaiting) {
    for (const int baud : {115200, 38400, 9600}) {
        SCOPED_TRACE(baud);
        LinePacer pacer(baud);
        Time now = kT0;
        std::uint64_t total = 0;
        int wakeups = 0;
        int idle_wakeups = 0;
        const Time end = kT0 + std::chrono::seconds(10);
        while (now < end) {
            ++wakeups;
            const std::size_t allowed = pacer.Allowed(now);
            if (allowed > 0) {
                // Sometimes in two reads, as a full buffer splits them.
                const std::size_t first = wakeups % 3 == 0 && allowed > 1 ? allowed / 2 : allowed;
                pacer.Took(first, now, false);
                pacer.Took(allowed - first, now, false);
                total += allowed;
                ASSERT_EQ(total, DueAfter(now - kT0, baud)) << "at " << (now - kT0).count() << " ns";
                continue;
            }
            ++idle_wakeups;
            const int wait = pacer.WaitMs(now);
            ASSERT_GE(wait, 1) << "nothing is due: the next wake-up lies ahead";
            const Time wake = now + milliseconds(wait);
            ASSERT_GE(wake, pacer.NextByteAt()) << "a wake-up before the next byte is due is wasted";
            ASSERT_LT(wake - pacer.NextByteAt(), milliseconds(1));
            now = wake + microseconds(137 * (wakeups % 7));  // the scheduler's lateness
        }
        // Exactly the bytes of the line's time: none gained or lost on the way.
        EXPECT_EQ(pacer.Allowed(end) + total, DueAfter(end - kT0, baud));
        EXPECT_EQ(total + pacer.Allowed(end), static_cast<std::uint64_t>(baud) + 1);
        // One read and one wait per millisecond at most: no spinning.
        EXPECT_LE(idle_wakeups, 10'000);
        EXPECT_LE(wakeups, 2 * idle_wakeups + 2);
    }
}

TEST(LinePacerTest, ALineThatWentIdleStartsANewRunInsteadOfABurst) {
    const int baud = 115200;
    LinePacer pacer(baud);
    // A six-byte request: the first byte when it comes, the rest on their slots.
    pacer.Took(1, kT0, false);
    const Time t1 = kT0 + milliseconds(1);
    ASSERT_EQ(pacer.Allowed(t1), 11u);
    pacer.Took(5, t1, true);  // the line held only five: it is idle now
    EXPECT_EQ(pacer.Allowed(t1), 1u);  // waiting for input, which comes when it comes
    // Half a second later the next write arrives: one byte now, not the
    // 5,000 that half a second of line time would have carried.
    const Time t2 = t1 + milliseconds(500);
    EXPECT_EQ(pacer.Allowed(t2), 1u);
    pacer.Took(1, t2, false);
    EXPECT_EQ(pacer.taken(), 1u);
    EXPECT_EQ(pacer.Allowed(t2), 0u);
    EXPECT_EQ(pacer.Allowed(t2 + milliseconds(1)), 11u);
    // A read that finds nothing at all also marks the line idle.
    pacer.Took(11, t2 + milliseconds(1), false);
    pacer.Took(0, t2 + milliseconds(2), true);
    const Time t3 = t2 + milliseconds(900);
    EXPECT_EQ(pacer.Allowed(t3), 1u);
    pacer.Took(1, t3, false);
    EXPECT_EQ(pacer.NextByteAt(), t3 + nanoseconds(86806));
}

TEST(LinePacerTest, RestartBeginsTheNextRunWithTheNextByte) {
    LinePacer pacer(9600);
    pacer.Took(1, kT0, false);
    pacer.Took(pacer.Allowed(kT0 + milliseconds(100)), kT0 + milliseconds(100), false);
    EXPECT_EQ(pacer.taken(), 97u);
    pacer.Restart();
    EXPECT_EQ(pacer.taken(), 0u);
    const Time later = kT0 + std::chrono::seconds(5);
    EXPECT_EQ(pacer.Allowed(later), 1u);
    pacer.Took(1, later, false);
    EXPECT_EQ(pacer.Allowed(later), 0u);
    EXPECT_EQ(pacer.NextByteAt(), later + nanoseconds(1041667));
}

}  // namespace
}  // namespace kivo::sim
