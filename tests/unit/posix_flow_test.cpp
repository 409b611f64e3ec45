// DSR output flow control before a serial write, against scripted modem
// lines and a clock that only moves when the wait sleeps. A printer set to
// DTR/DSR handshake drops DSR while its buffer is full; the kernel has no
// such flow control, so the comm code must hold the write back itself.
#include <gtest/gtest.h>
#include <sys/ioctl.h>

#include <cerrno>
#include <cstdint>
#include <deque>

#include "platform/posix/comm_flow.h"

namespace kivo {
namespace {

using win::posix::DrainProbe;
using win::posix::FlowResult;
using win::posix::ModemPort;
using win::posix::WaitForDsr;

class FakeModemPort : public ModemPort {
public:
    // DSR per look; the last value stays.
    std::deque<bool> dsr_script{true};
    DrainProbe probe = DrainProbe::Ok;
    int probe_error = 0;
    std::uint64_t now = 1000;
    int looks = 0;

    DrainProbe ModemLines(int& bits, int& error) override {
        ++looks;
        if (probe != DrainProbe::Ok) {
            error = probe_error;
            return probe;
        }
        const bool dsr = dsr_script.front();
        if (dsr_script.size() > 1) {
            dsr_script.pop_front();
        }
        bits = TIOCM_CTS | TIOCM_CD | (dsr ? TIOCM_DSR : 0);
        return DrainProbe::Ok;
    }
    void SleepMs(std::uint32_t ms) override { now += ms; }
    std::uint64_t NowMs() override { return now; }
};

TEST(PosixFlowTest, DsrHighWritesAtOnce) {
    FakeModemPort port;
    int error = -1;
    EXPECT_EQ(WaitForDsr(port, 5000, error), FlowResult::Ready);
    EXPECT_EQ(port.now, 1000u);
    EXPECT_EQ(port.looks, 1);
}

TEST(PosixFlowTest, AWriteWaitsWhileThePrinterHoldsDsrLow) {
    FakeModemPort port;
    port.dsr_script = std::deque<bool>(40, false);  // 40 looks, 2 ms apart: 80 ms
    port.dsr_script.push_back(true);
    int error = 0;
    EXPECT_EQ(WaitForDsr(port, 1000 + 9600, error), FlowResult::Ready);
    EXPECT_EQ(port.now, 1080u);
}

TEST(PosixFlowTest, DsrLowPastTheWriteTimeoutFailsTheWrite) {
    FakeModemPort port;
    port.dsr_script = {false};
    int error = 0;
    EXPECT_EQ(WaitForDsr(port, 1000 + 9600, error), FlowResult::TimedOut);
    EXPECT_EQ(port.now, 1000u + 9600u);  // the whole time-out, not longer
}

TEST(PosixFlowTest, PortsWithoutModemLinesCountAsDsrHigh) {
    // Pseudo-terminals answer TIOCMGET with ENOTTY or EINVAL.
    for (int e : {ENOTTY, EINVAL}) {
        FakeModemPort port;
        port.probe = DrainProbe::Unsupported;
        port.probe_error = e;
        int error = -1;
        EXPECT_EQ(WaitForDsr(port, 1000, error), FlowResult::Ready);
        EXPECT_EQ(error, 0);
    }
    FakeModemPort gone;
    gone.probe = DrainProbe::Failed;
    gone.probe_error = EIO;  // an adapter unplugged
    int error = 0;
    EXPECT_EQ(WaitForDsr(gone, 5000, error), FlowResult::Failed);
    EXPECT_EQ(error, EIO);
}

}  // namespace
}  // namespace kivo
