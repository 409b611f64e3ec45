// The wait for a terminal's output queue before a read, against a scripted
// queue and a clock that only moves when the wait sleeps.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <deque>
#include <vector>

#include "platform/posix/comm_drain.h"

namespace kivo {
namespace {

using win::posix::DrainLimits;
using win::posix::DrainOutput;
using win::posix::DrainPort;
using win::posix::DrainProbe;
using win::posix::DrainResult;

// A port whose output queue follows a script: each look at the queue takes
// the next value, and the last value stays once the script is used up.
class FakeDrainPort : public DrainPort {
public:
    std::deque<std::uint32_t> queue_script;
    DrainProbe queue_probe = DrainProbe::Ok;
    int queue_error = 0;
    // Answers of the transmitter-empty bit, one per look; the last one stays.
    std::deque<bool> empty_script{true};
    DrainProbe lsr_probe = DrainProbe::Ok;
    int lsr_error = 0;

    std::uint64_t now = 1000;
    std::vector<std::uint32_t> sleeps;
    int queue_looks = 0;
    int lsr_looks = 0;

    DrainProbe OutputQueue(std::uint32_t& bytes, int& error) override {
        ++queue_looks;
        if (queue_probe != DrainProbe::Ok) {
            error = queue_error;
            return queue_probe;
        }
        bytes = Next(queue_script, 0u);
        return DrainProbe::Ok;
    }
    DrainProbe TransmitterEmpty(bool& empty, int& error) override {
        ++lsr_looks;
        if (lsr_probe != DrainProbe::Ok) {
            error = lsr_error;
            return lsr_probe;
        }
        empty = Next(empty_script, true);
        return DrainProbe::Ok;
    }
    void SleepMs(std::uint32_t ms) override {
        sleeps.push_back(ms);
        now += ms;
    }
    std::uint64_t NowMs() override { return now; }

    std::uint64_t Slept() const {
        std::uint64_t total = 0;
        for (std::uint32_t s : sleeps) {
            total += s;
        }
        return total;
    }

private:
    template <class T>
    static T Next(std::deque<T>& script, T fallback) {
        if (script.empty()) {
            return fallback;
        }
        const T value = script.front();
        if (script.size() > 1) {
            script.pop_front();
        }
        return value;
    }
};

DrainLimits Limits(std::uint32_t stall_ms, std::uint32_t transmitter_ms = 100) {
    DrainLimits limits;
    limits.stall_ms = stall_ms;
    limits.transmitter_ms = transmitter_ms;
    return limits;
}

TEST(PosixDrainTest, EmptyQueueAndEmptyTransmitterReturnAtOnce) {
    FakeDrainPort port;
    port.queue_script = {0};
    int error = -1;
    EXPECT_EQ(DrainOutput(port, Limits(50), error), DrainResult::Drained);
    EXPECT_EQ(error, 0);
    EXPECT_TRUE(port.sleeps.empty());
    EXPECT_EQ(port.queue_looks, 1);
    EXPECT_EQ(port.lsr_looks, 1);
}

TEST(PosixDrainTest, QueueFallingToZeroDrains) {
    FakeDrainPort port;
    port.queue_script = {4096, 3000, 2000, 900, 10, 0};
    int error = -1;
    EXPECT_EQ(DrainOutput(port, Limits(50), error), DrainResult::Drained);
    EXPECT_EQ(port.queue_looks, 6);
    EXPECT_EQ(port.sleeps.size(), 5u);
    // Long queues are looked at less often, but never less than every 10 ms.
    for (std::uint32_t s : port.sleeps) {
        EXPECT_GE(s, 1u);
        EXPECT_LE(s, 10u);
    }
    EXPECT_EQ(port.sleeps.front(), 10u);
    EXPECT_EQ(port.sleeps.back(), 1u);
}

TEST(PosixDrainTest, SlowButSteadyQueueIsNotAStall) {
    // Falling by one byte per look takes far longer in all than the stall
    // bound, yet it never stops falling.
    FakeDrainPort port;
    for (std::uint32_t q = 300; q > 0; --q) {
        port.queue_script.push_back(q);
    }
    port.queue_script.push_back(0);
    int error = 0;
    EXPECT_EQ(DrainOutput(port, Limits(20), error), DrainResult::Drained);
    EXPECT_GT(port.Slept(), 20u);
}

TEST(PosixDrainTest, StuckQueueGivesUpAfterTheStallBound) {
    FakeDrainPort port;
    port.queue_script = {500, 120};  // falls once, then flow control holds it
    int error = 0;
    EXPECT_EQ(DrainOutput(port, Limits(40), error), DrainResult::Stalled);
    // Gave up just after 40 ms without progress, not before, not much later.
    const std::uint64_t elapsed = port.now - 1000;
    EXPECT_GT(elapsed, 40u);
    EXPECT_LE(elapsed, 40u + 10u + 7u);  // the first pause, plus at most one more
    EXPECT_EQ(port.lsr_looks, 0);
}

TEST(PosixDrainTest, QueueThatRisesAgainIsNoProgress) {
    // The queue going up and down around a level it had already reached
    // does not count as draining.
    FakeDrainPort port;
    port.queue_script = {100, 50};
    for (int i = 0; i < 200; ++i) {
        port.queue_script.push_back(i % 2 == 0 ? 60 : 50);
    }
    int error = 0;
    EXPECT_EQ(DrainOutput(port, Limits(30), error), DrainResult::Stalled);
    EXPECT_LT(port.now - 1000, 100u);
}

TEST(PosixDrainTest, WaitsForTheTransmitterToEmpty) {
    FakeDrainPort port;
    port.queue_script = {0};
    port.empty_script = {false, false, false, true};
    int error = 0;
    EXPECT_EQ(DrainOutput(port, Limits(50), error), DrainResult::Drained);
    EXPECT_EQ(port.lsr_looks, 4);
    EXPECT_EQ(port.sleeps, (std::vector<std::uint32_t>{1, 1, 1}));
}

TEST(PosixDrainTest, TransmitterThatNeverEmptiesIsWaitedForBriefly) {
    FakeDrainPort port;
    port.queue_script = {0};
    port.empty_script = {false};
    int error = 0;
    EXPECT_EQ(DrainOutput(port, Limits(5000, 100), error), DrainResult::Drained);
    EXPECT_EQ(port.now - 1000, 100u);
}

TEST(PosixDrainTest, UnsupportedLineStatusCountsAsEmpty) {
    // Pseudo-terminals and most USB adapters answer ENOTTY.
    FakeDrainPort port;
    port.queue_script = {64, 0};
    port.lsr_probe = DrainProbe::Unsupported;
    port.lsr_error = ENOTTY;
    int error = -1;
    EXPECT_EQ(DrainOutput(port, Limits(50), error), DrainResult::Drained);
    EXPECT_EQ(error, 0);
    EXPECT_EQ(port.lsr_looks, 1);
}

TEST(PosixDrainTest, UnsupportedQueueGoesStraightToTheTransmitter) {
    FakeDrainPort port;
    port.queue_probe = DrainProbe::Unsupported;
    port.queue_error = ENOTTY;
    port.empty_script = {false, true};
    int error = 0;
    EXPECT_EQ(DrainOutput(port, Limits(50), error), DrainResult::Drained);
    EXPECT_EQ(port.queue_looks, 1);
    EXPECT_EQ(port.lsr_looks, 2);
}

TEST(PosixDrainTest, FailingProbesReportTheirError) {
    FakeDrainPort queue_fails;
    queue_fails.queue_probe = DrainProbe::Failed;
    queue_fails.queue_error = EIO;
    int error = 0;
    EXPECT_EQ(DrainOutput(queue_fails, Limits(50), error), DrainResult::Failed);
    EXPECT_EQ(error, EIO);

    FakeDrainPort lsr_fails;
    lsr_fails.queue_script = {0};
    lsr_fails.lsr_probe = DrainProbe::Failed;
    lsr_fails.lsr_error = ENODEV;
    error = 0;
    EXPECT_EQ(DrainOutput(lsr_fails, Limits(50), error), DrainResult::Failed);
    EXPECT_EQ(error, ENODEV);
}

// A USB serial adapter keeps a few hundred bytes in its chip after the
// driver's queue (TIOCOUTQ) is empty, and a pseudo-terminal shows no queue at
// all: the line clock says when the last byte has really left.
TEST(PosixDrainTest, AnEmptyQueueStillWaitsForTheLineClock) {
    FakeDrainPort port;
    port.queue_script = {300, 0};  // the driver hands its last bytes to the chip
    port.lsr_probe = DrainProbe::Unsupported;
    DrainLimits limits = Limits(5000);
    limits.line_free_ms = 1000 + 56;  // 640 bytes at 115200 bit/s
    int error = -1;
    EXPECT_EQ(DrainOutput(port, limits, error), DrainResult::Drained);
    EXPECT_EQ(port.now, 1056u);  // not a millisecond less, none more
    EXPECT_EQ(error, 0);
}

TEST(PosixDrainTest, ALineClockInThePastCostsNoWait) {
    FakeDrainPort port;
    port.queue_script = {0};
    DrainLimits limits = Limits(50);
    limits.line_free_ms = 400;
    int error = 0;
    EXPECT_EQ(DrainOutput(port, limits, error), DrainResult::Drained);
    EXPECT_TRUE(port.sleeps.empty());
}

// Each write moves "free at" on by its bytes' time on the wire, from now or
// from the end of the bytes before it, whichever is later.
TEST(PosixDrainTest, TheLineClockCountsEveryBitOfEveryByte) {
    using win::posix::LineClock;
    const struct {
        std::uint32_t baud;
        int data_bits;
        bool parity;
        int stop_bits;
        std::uint64_t bytes;
        std::uint64_t wire_ns;
    } cases[] = {
        {115200, 8, false, 1, 32775, 2845052084u},   // 10 bits a byte
        {38400, 8, false, 1, 1, 260417u},
        {9600, 8, true, 1, 960, 1100000000u},       // 11 bits a byte
        {9600, 7, true, 2, 96, 110000000u},
        {4800, 8, false, 2, 48, 110000000u},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.baud);
        LineClock clock;
        clock.SetLine(c.baud, c.data_bits, c.parity, c.stop_bits);
        clock.Written(c.bytes, 5000000000u);
        EXPECT_EQ(clock.FreeAtNs() - 5000000000u, c.wire_ns);
    }

    LineClock clock;
    clock.SetLine(115200, 8, false, 1);
    // Bytes written faster than the line sends them queue up behind each other...
    for (int i = 0; i < 11520; ++i) {
        clock.Written(1, 1000000000u + static_cast<std::uint64_t>(i) * 1000u);
    }
    EXPECT_NEAR(static_cast<double>(clock.FreeAtNs()), 2000000000.0, 11520.0);
    EXPECT_EQ(clock.FreeAtMs(), 2001u);  // rounded up, never early
    // ...and a write after the line went quiet starts from now.
    clock.Written(1152, 9000000000u);
    EXPECT_EQ(clock.FreeAtNs(), 9100000000u);

    LineClock off;  // a terminal standing in for a parallel port
    off.Written(100000, 1000000000u);
    EXPECT_FALSE(off.On());
    EXPECT_EQ(off.FreeAtMs(), 0u);
}

TEST(PosixDrainTest, StallBoundFollowsTheWriteTimeouts) {
    win::COMMTIMEOUTS t{};
    EXPECT_EQ(win::posix::DrainStallLimitMs(t), 5000u);
    t.WriteTotalTimeoutConstant = 700;
    EXPECT_EQ(win::posix::DrainStallLimitMs(t), 700u);
    t.WriteTotalTimeoutMultiplier = 25;
    EXPECT_EQ(win::posix::DrainStallLimitMs(t), 25u);
}

}  // namespace
}  // namespace kivo
