// Writes to the printer drivers, against scripted drivers that behave as the
// kernel's lp and usblp do, and a clock that only moves when they wait.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <deque>
#include <vector>

#include "platform/posix/printer_write.h"

namespace kivo {
namespace {

using win::posix::BlockingWritePort;
using win::posix::PrinterWriteResult;
using win::posix::RetryWritePort;
using win::posix::WriteBlocking;
using win::posix::WriteRetrying;

constexpr std::uint64_t kNoDeadline = UINT64_MAX;

// The usblp driver. A write submits one transfer of up to 8 KiB (the driver's
// buffer) and the transfer completes `transfer_ms` later, with `failure` as
// its status when that is set. On a non-blocking descriptor the write returns
// the full count as soon as the transfer is submitted; its outcome is stored
// for no one, and the next write overwrites it. On a blocking descriptor the
// write returns when the transfer has finished, or EINTR when the timer's
// signal comes first (the transfer then stays in flight).
class FakeUsblp : public BlockingWritePort {
public:
    std::uint64_t now = 1000;
    std::uint64_t transfer_ms = 2;
    std::deque<int> failures;  // per transfer: 0 succeeds, else its error (EPIPE, EPROTO, ...)
    bool blocking = false;
    bool timer_armed = false;
    std::uint64_t timer_at = 0;
    std::vector<std::uint8_t> delivered;  // what transfers that finished well carried
    int submitted = 0;
    int begin_calls = 0;
    int end_calls = 0;
    bool in_flight = false;

    bool BeginBlocking(int&) override {
        ++begin_calls;
        blocking = true;
        return true;
    }
    void EndBlocking() override {
        ++end_calls;
        blocking = false;
    }
    bool ArmTimer(std::uint64_t ms, int&) override {
        timer_armed = true;
        timer_at = now + ms;
        return true;
    }
    void DisarmTimer() override { timer_armed = false; }
    ssize_t Write(const unsigned char* data, std::size_t n, int& error) override {
        const std::size_t size = std::min<std::size_t>(n, 8192);
        const int failure = failures.empty() ? 0 : failures.front();
        if (!failures.empty()) {
            failures.pop_front();
        }
        ++submitted;
        if (!blocking) {
            // Submitted: the count comes back at once, the outcome never.
            if (failure == 0) {
                delivered.insert(delivered.end(), data, data + size);
            }
            return static_cast<ssize_t>(size);
        }
        const std::uint64_t completes = now + transfer_ms;
        if (timer_armed && timer_at < completes) {
            now = timer_at;  // the signal interrupts the wait
            in_flight = true;
            error = EINTR;
            return -1;
        }
        now = completes;
        if (failure != 0) {
            error = EIO;  // the driver reports a failed transfer as EIO
            return -1;
        }
        delivered.insert(delivered.end(), data, data + size);
        return static_cast<ssize_t>(size);
    }
    std::uint64_t NowMs() override { return now; }
};

std::vector<std::uint8_t> Block(std::size_t n) {
    std::vector<std::uint8_t> b(n);
    for (std::size_t i = 0; i < n; ++i) {
        b[i] = static_cast<std::uint8_t>(i * 11 + 5);
    }
    return b;
}

TEST(PosixPrinterWriteTest, AUsbWriteReturnsOnlyWhenItsTransferHasFinished) {
    FakeUsblp usblp;
    usblp.transfer_ms = 40;  // a printer that is slow to take a block
    const auto block = Block(64);
    std::size_t done = 0;
    int error = -1;
    EXPECT_EQ(WriteBlocking(usblp, block.data(), block.size(), 1000 + 100000, done, error),
              PrinterWriteResult::Complete);
    EXPECT_EQ(done, 64u);
    EXPECT_EQ(usblp.now, 1040u);  // not before the transfer ended
    EXPECT_EQ(usblp.delivered, block);
    EXPECT_FALSE(usblp.blocking);  // the descriptor is non-blocking again for reads
    EXPECT_EQ(usblp.begin_calls, 1);
    EXPECT_EQ(usblp.end_calls, 1);
    EXPECT_FALSE(usblp.timer_armed);
}

// On a non-blocking descriptor this transfer's failure would be lost and the
// write would report all 64 bytes written.
TEST(PosixPrinterWriteTest, AFailedUsbTransferFailsItsOwnWrite) {
    FakeUsblp usblp;
    usblp.failures = {EPIPE};
    const auto block = Block(64);
    std::size_t done = 0;
    int error = 0;
    EXPECT_EQ(WriteBlocking(usblp, block.data(), block.size(), kNoDeadline, done, error),
              PrinterWriteResult::Failed);
    EXPECT_EQ(error, EIO);
    EXPECT_EQ(done, 0u);
    EXPECT_TRUE(usblp.delivered.empty());
    EXPECT_EQ(usblp.submitted, 1);  // not repeated
    EXPECT_EQ(usblp.end_calls, 1);
}

TEST(PosixPrinterWriteTest, AUsbTransferThatOutlastsTheWriteTimeoutTimesOutAndIsNotRepeated) {
    FakeUsblp usblp;
    usblp.transfer_ms = 200000;  // the printer stopped taking data
    const auto block = Block(64);
    std::size_t done = 0;
    int error = 0;
    EXPECT_EQ(WriteBlocking(usblp, block.data(), block.size(), 1000 + 100000, done, error),
              PrinterWriteResult::TimedOut);
    EXPECT_EQ(usblp.now, 1000u + 100000u);
    EXPECT_EQ(usblp.submitted, 1);
    EXPECT_EQ(done, 0u);
    EXPECT_FALSE(usblp.blocking);
}

TEST(PosixPrinterWriteTest, LargeUsbWritesGoInTransfersOfTheDriversSize) {
    FakeUsblp usblp;
    const auto data = Block(20000);
    std::size_t done = 0;
    int error = 0;
    EXPECT_EQ(WriteBlocking(usblp, data.data(), data.size(), kNoDeadline, done, error),
              PrinterWriteResult::Complete);
    EXPECT_EQ(usblp.submitted, 3);  // 8192 + 8192 + 3616
    EXPECT_EQ(usblp.delivered, data);
}

// The lp driver on a non-blocking descriptor: while the printer is out of
// paper, offline or in a fault it refuses writes at once (ENOSPC, EIO); when
// it is busy it takes nothing (EAGAIN).
class FakeLp : public RetryWritePort {
public:
    std::uint64_t now = 1000;
    std::uint64_t ready_at = 1000;  // the printer is attended to then
    int refusal = ENOSPC;
    std::size_t accept = SIZE_MAX;  // bytes per write once ready
    std::vector<std::uint8_t> printed;
    std::vector<std::uint32_t> sleeps;
    int writes = 0;

    ssize_t Write(const unsigned char* data, std::size_t n, int& error) override {
        ++writes;
        if (now < ready_at) {
            error = refusal;
            return -1;
        }
        const std::size_t took = std::min(n, accept);
        printed.insert(printed.end(), data, data + took);
        return static_cast<ssize_t>(took);
    }
    void SleepMs(std::uint32_t ms) override {
        sleeps.push_back(ms);
        now += ms;
    }
    std::uint64_t NowMs() override { return now; }
};

TEST(PosixPrinterWriteTest, AParallelPrinterThatIsNotReadyGetsItsTimeWithinTheWriteTimeout) {
    for (int refusal : {ENOSPC, EIO, EAGAIN}) {
        SCOPED_TRACE(refusal);
        FakeLp lp;
        lp.refusal = refusal;
        lp.ready_at = 1000 + 12000;  // paper loaded 12 s later
        const auto block = Block(1024);
        std::size_t done = 0;
        int error = 0;
        EXPECT_EQ(WriteRetrying(lp, block.data(), block.size(), 1000 + 50000, true, done, error),
                  PrinterWriteResult::Complete);
        EXPECT_EQ(lp.printed, block);
        EXPECT_GE(lp.now, 13000u);
        EXPECT_LE(lp.now, 13000u + 200u);  // noticed within one pause
        EXPECT_LT(lp.writes, 100);         // no busy loop
        for (std::uint32_t s : lp.sleeps) {
            EXPECT_LE(s, 200u);
        }
    }
}

TEST(PosixPrinterWriteTest, AParallelPrinterThatStaysOutOfPaperFailsAtTheWriteTimeout) {
    FakeLp lp;
    lp.ready_at = UINT64_MAX;
    const auto block = Block(1024);
    std::size_t done = 0;
    int error = 0;
    EXPECT_EQ(WriteRetrying(lp, block.data(), block.size(), 1000 + 50000, true, done, error),
              PrinterWriteResult::TimedOut);
    EXPECT_EQ(error, ENOSPC);
    EXPECT_EQ(lp.now, 1000u + 50000u);
    EXPECT_TRUE(lp.printed.empty());
}

TEST(PosixPrinterWriteTest, ParallelWritesGoOnFromWherePartialWritesStopped) {
    FakeLp lp;
    lp.accept = 300;
    const auto block = Block(1024);
    std::size_t done = 0;
    int error = 0;
    EXPECT_EQ(WriteRetrying(lp, block.data(), block.size(), kNoDeadline, true, done, error),
              PrinterWriteResult::Complete);
    EXPECT_EQ(lp.printed, block);
    EXPECT_EQ(lp.writes, 4);

    // Overlapped: a printer that is not ready leaves the write pending.
    FakeLp busy;
    busy.ready_at = 5000;
    done = 0;
    EXPECT_EQ(WriteRetrying(busy, block.data(), block.size(), 60000, false, done, error),
              PrinterWriteResult::Incomplete);
    EXPECT_TRUE(busy.sleeps.empty());

    // Other errors are failures at once.
    FakeLp gone;
    gone.ready_at = UINT64_MAX;
    gone.refusal = ENODEV;
    done = 0;
    EXPECT_EQ(WriteRetrying(gone, block.data(), block.size(), 60000, true, done, error),
              PrinterWriteResult::Failed);
    EXPECT_EQ(error, ENODEV);
    EXPECT_EQ(gone.writes, 1);
}

}  // namespace
}  // namespace kivo
