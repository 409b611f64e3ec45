// The blocking printer write on a real descriptor: the timer signal really
// ends a write that the kernel holds, and nothing else is changed by it.
// A pseudo-terminal whose reader has stopped stands for a USB printer that
// no longer takes transfers: its blocking write sleeps in the kernel.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <vector>

#include "platform/posix/posix_backend.h"
#include "platform/posix/printer_write.h"
#include "platform/posix/unique_fd.h"
#include "tests/support/pseudo_terminal.h"

namespace kivo {
namespace {

using win::posix::PrinterWriteResult;
using win::posix::UsbPrinterWritePort;

TEST(PosixPrinterWriteIntegrationTest, TheTimerEndsAWriteTheKernelHoldsAndLeavesTheDescriptorAsItWas) {
    test::PseudoTerminal pty;
    ASSERT_TRUE(pty.ok());
    win::posix::UniqueFd fd(::open(pty.slave_path().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
    ASSERT_TRUE(fd.IsValid());
    sigset_t before;
    ASSERT_EQ(::pthread_sigmask(SIG_SETMASK, nullptr, &before), 0);

    // Far more than the pseudo-terminal holds: the write sleeps in the kernel.
    const std::vector<unsigned char> data(4 * 1024 * 1024, 0x5A);
    std::size_t done = 0;
    int error = 0;
    const auto start = std::chrono::steady_clock::now();
    PrinterWriteResult result;
    {
        UsbPrinterWritePort port(fd.Get());
        result = win::posix::WriteBlocking(port, data.data(), data.size(),
                                           win::posix::MonotonicMs() + 300, done, error);
    }
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                        std::chrono::steady_clock::now() - start)
                        .count();
    EXPECT_EQ(result, PrinterWriteResult::TimedOut);
    EXPECT_GE(ms, 290);
    EXPECT_LT(ms, 2000);
    EXPECT_GT(done, 0u);
    EXPECT_LT(done, data.size());
    // Non-blocking again, and the thread's signal mask as it was.
    EXPECT_NE(::fcntl(fd.Get(), F_GETFL) & O_NONBLOCK, 0);
    sigset_t after;
    ASSERT_EQ(::pthread_sigmask(SIG_SETMASK, nullptr, &after), 0);
    for (int sig = 1; sig < SIGRTMAX; ++sig) {
        EXPECT_EQ(sigismember(&before, sig), sigismember(&after, sig)) << sig;
    }
}

}  // namespace
}  // namespace kivo
