// The parallel port of the real backend, on a pseudo-terminal mapped as LPT1:
// the test holds the master side and plays the printer. The port is opened
// as the parallel link opens it, overlapped (port mode 0) or blocking.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "platform/api.h"
#include "platform/posix/posix_backend.h"
#include "platform/posix/unique_fd.h"
#include "tests/support/fd_count.h"
#include "tests/support/pseudo_terminal.h"

namespace kivo {
namespace {

using win::DWORD;
using win::HANDLE;
using win::INVALID_HANDLE_VALUE;
using Bytes = std::vector<std::uint8_t>;

using test::PseudoTerminal;

Bytes Block(std::size_t size) {
    Bytes bytes(size);
    for (std::size_t i = 0; i < size; ++i) {
        bytes[i] = static_cast<std::uint8_t>(i * 37 + i / 256);
    }
    return bytes;
}

std::int64_t MsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                                 start)
        .count();
}

class PosixParallelTest : public ::testing::Test {
protected:
    win::posix::PosixBackend backend;
    win::ScopedBackend installed{backend};
    PseudoTerminal pty;
    std::size_t fds_before = test::OpenDescriptorCount();

    void SetUp() override {
        ASSERT_TRUE(pty.ok());
        backend.SetPortDevice("LPT1", pty.slave_path());
    }

    void TearDown() override {
        EXPECT_EQ(backend.OpenHandleCount(), 0u);
        EXPECT_EQ(test::OpenDescriptorCount(), fds_before);
    }

    // As the parallel link opens the port: overlapped for port mode 0.
    static HANDLE Open(bool overlapped, const char* name = "LPT1") {
        const DWORD flags = overlapped ? win::FILE_FLAG_OVERLAPPED | win::FILE_ATTRIBUTE_NORMAL
                                       : win::FILE_ATTRIBUTE_NORMAL;
        return win::CreateFileA(name, win::GENERIC_READ | win::GENERIC_WRITE, 0, nullptr,
                                win::OPEN_EXISTING, flags, nullptr);
    }

    static void SetTimeouts(HANDLE h, DWORD interval, DWORD read_constant, DWORD write_constant) {
        win::COMMTIMEOUTS t{interval, 0, read_constant, 0, write_constant};
        ASSERT_TRUE(win::SetCommTimeouts(h, &t));
    }

    // Waits (up to a second) until the port has input, and returns the count.
    static DWORD WaitForInput(HANDLE h) {
        win::COMSTAT stat{};
        DWORD errors = 0;
        for (int i = 0; i < 1000; ++i) {
            EXPECT_TRUE(win::ClearCommError(h, &errors, &stat));
            if (stat.cbInQue != 0) {
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return stat.cbInQue;
    }
};

TEST_F(PosixParallelTest, BlockingWriteArrivesUnchanged) {
    HANDLE h = Open(false);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    SetTimeouts(h, 50, 100, 50000);
    const Bytes block = Block(1024);
    DWORD written = 0;
    ASSERT_TRUE(win::WriteFile(h, block.data(), 1024, &written, nullptr));
    EXPECT_EQ(written, 1024u);
    EXPECT_EQ(pty.Receive(1024), block);
    EXPECT_TRUE(win::CloseHandle(h));
}

TEST_F(PosixParallelTest, OverlappedWriteThatCompletesAtOnce) {
    HANDLE h = Open(true);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    SetTimeouts(h, 50, 100, 50000);
    const Bytes block = Block(1024);
    win::OVERLAPPED ov{};
    DWORD written = 0;
    ASSERT_TRUE(win::WriteFile(h, block.data(), 1024, &written, &ov));
    EXPECT_EQ(written, 1024u);
    EXPECT_EQ(ov.Internal, 0u);
    EXPECT_EQ(ov.InternalHigh, 1024u);
    // Asking for the result of a finished operation gives it again.
    DWORD transferred = 0;
    EXPECT_TRUE(win::GetOverlappedResult(h, &ov, &transferred, win::TRUE));
    EXPECT_EQ(transferred, 1024u);
    EXPECT_EQ(pty.Receive(1024), block);
    EXPECT_TRUE(win::CloseHandle(h));
}

TEST_F(PosixParallelTest, PendingWriteFinishesWhenThePrinterTakesTheData) {
    HANDLE h = Open(true);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    SetTimeouts(h, 50, 100, 50000);
    // More than a pseudo-terminal buffers: the device cannot take it at once.
    const Bytes block = Block(256 * 1024);
    win::OVERLAPPED ov{};
    DWORD written = 0;
    ASSERT_FALSE(
        win::WriteFile(h, block.data(), static_cast<DWORD>(block.size()), &written, &ov));
    ASSERT_EQ(win::GetLastError(), win::ERROR_IO_PENDING);
    DWORD transferred = 0;
    EXPECT_FALSE(win::GetOverlappedResult(h, &ov, &transferred, win::FALSE));
    EXPECT_EQ(win::GetLastError(), win::ERROR_IO_INCOMPLETE);

    Bytes arrived;
    std::thread printer([&] { arrived = pty.Receive(block.size(), 10000); });
    EXPECT_TRUE(win::GetOverlappedResult(h, &ov, &transferred, win::TRUE));
    EXPECT_EQ(transferred, block.size());
    EXPECT_EQ(ov.Internal, 0u);
    EXPECT_EQ(ov.InternalHigh, block.size());
    printer.join();
    EXPECT_EQ(arrived, block);
    EXPECT_TRUE(win::CloseHandle(h));
}

TEST_F(PosixParallelTest, PendingWriteFailsWhenItsTimeRunsOut) {
    HANDLE h = Open(true);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    SetTimeouts(h, 50, 100, 60);
    const Bytes block = Block(256 * 1024);
    win::OVERLAPPED ov{};
    DWORD written = 0;
    const auto start = std::chrono::steady_clock::now();
    ASSERT_FALSE(
        win::WriteFile(h, block.data(), static_cast<DWORD>(block.size()), &written, &ov));
    ASSERT_EQ(win::GetLastError(), win::ERROR_IO_PENDING);
    DWORD transferred = 0;
    EXPECT_FALSE(win::GetOverlappedResult(h, &ov, &transferred, win::TRUE));
    const std::int64_t elapsed = MsSince(start);
    EXPECT_EQ(win::GetLastError(), win::ERROR_SEM_TIMEOUT);
    EXPECT_GT(transferred, 0u);
    EXPECT_LT(transferred, block.size());
    EXPECT_GE(elapsed, 55);
    EXPECT_LE(elapsed, 400);
    // The outcome stays on the record.
    DWORD again = 0;
    EXPECT_FALSE(win::GetOverlappedResult(h, &ov, &again, win::TRUE));
    EXPECT_EQ(win::GetLastError(), win::ERROR_SEM_TIMEOUT);
    EXPECT_EQ(again, transferred);
    EXPECT_TRUE(win::CloseHandle(h));
}

TEST_F(PosixParallelTest, PurgeAbortsAPendingWrite) {
    HANDLE h = Open(true);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    SetTimeouts(h, 50, 100, 50000);
    const Bytes block = Block(256 * 1024);
    win::OVERLAPPED ov{};
    ASSERT_FALSE(
        win::WriteFile(h, block.data(), static_cast<DWORD>(block.size()), nullptr, &ov));
    ASSERT_EQ(win::GetLastError(), win::ERROR_IO_PENDING);
    ASSERT_TRUE(win::PurgeComm(h, win::PURGE_TXABORT | win::PURGE_RXABORT | win::PURGE_TXCLEAR |
                                      win::PURGE_RXCLEAR));
    DWORD transferred = 0;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(win::GetOverlappedResult(h, &ov, &transferred, win::TRUE));
    EXPECT_EQ(win::GetLastError(), win::ERROR_OPERATION_ABORTED);
    EXPECT_LT(MsSince(start), 50);
    EXPECT_TRUE(win::CloseHandle(h));
}

TEST_F(PosixParallelTest, InputCountFollowsWhatThePrinterSent) {
    HANDLE h = Open(true);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    SetTimeouts(h, 50, 100, 50000);
    win::COMSTAT stat{};
    DWORD errors = 99;
    ASSERT_TRUE(win::ClearCommError(h, &errors, &stat));
    EXPECT_EQ(errors, 0u);
    EXPECT_EQ(stat.cbInQue, 0u);

    const Bytes reply = {0x1C, 0x00, 0x0A, 0x0D, 0x11, 0x13};
    ASSERT_TRUE(pty.Send(reply));
    EXPECT_EQ(WaitForInput(h), reply.size());

    // With the bytes there, the overlapped read completes at once.
    Bytes got(64, 0xEE);
    win::OVERLAPPED ov{};
    DWORD read = 0;
    ASSERT_TRUE(win::ReadFile(h, got.data(), 64, &read, &ov));
    EXPECT_EQ(read, reply.size());
    EXPECT_EQ(Bytes(got.begin(), got.begin() + read), reply);
    EXPECT_EQ(ov.InternalHigh, reply.size());

    ASSERT_TRUE(win::ClearCommError(h, &errors, &stat));
    EXPECT_EQ(stat.cbInQue, 0u);
    EXPECT_TRUE(win::CloseHandle(h));
}

TEST_F(PosixParallelTest, PendingReadCompletesWithTheReply) {
    HANDLE h = Open(true);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    SetTimeouts(h, 50, 2000, 50000);
    Bytes got(64, 0xEE);
    win::OVERLAPPED ov{};
    DWORD read = 0;
    ASSERT_FALSE(win::ReadFile(h, got.data(), 64, &read, &ov));
    ASSERT_EQ(win::GetLastError(), win::ERROR_IO_PENDING);
    EXPECT_FALSE(win::GetOverlappedResult(h, &ov, &read, win::FALSE));
    EXPECT_EQ(win::GetLastError(), win::ERROR_IO_INCOMPLETE);

    const Bytes reply = {0x06, 0x00, 0x42};
    std::thread printer([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        pty.Send(reply);
    });
    const auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(win::GetOverlappedResult(h, &ov, &read, win::TRUE));
    const std::int64_t elapsed = MsSince(start);
    printer.join();
    EXPECT_EQ(read, reply.size());
    EXPECT_EQ(Bytes(got.begin(), got.begin() + read), reply);
    EXPECT_LT(elapsed, 1000);  // ended by the gap after the reply, not the total
    EXPECT_TRUE(win::CloseHandle(h));
}

TEST_F(PosixParallelTest, PendingReadOfASilentPrinterEndsEmpty) {
    HANDLE h = Open(true);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    SetTimeouts(h, 50, 100, 50000);  // as the parallel link sets them
    std::uint8_t buffer[64];
    win::OVERLAPPED ov{};
    DWORD read = 0;
    const auto start = std::chrono::steady_clock::now();
    ASSERT_FALSE(win::ReadFile(h, buffer, sizeof buffer, &read, &ov));
    ASSERT_EQ(win::GetLastError(), win::ERROR_IO_PENDING);
    EXPECT_TRUE(win::GetOverlappedResult(h, &ov, &read, win::TRUE));
    const std::int64_t elapsed = MsSince(start);
    EXPECT_EQ(read, 0u);
    EXPECT_GE(elapsed, 90);
    EXPECT_LE(elapsed, 400);
    EXPECT_TRUE(win::CloseHandle(h));
}

TEST_F(PosixParallelTest, BlockingReadReturnsTheReply) {
    HANDLE h = Open(false);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    SetTimeouts(h, 50, 100, 50000);
    const Bytes reply = {0x00, 0x01, 0x0A, 0x0D};
    ASSERT_TRUE(pty.Send(reply));
    Bytes got(16, 0xEE);
    DWORD read = 0;
    ASSERT_TRUE(win::ReadFile(h, got.data(), 16, &read, nullptr));
    EXPECT_EQ(read, reply.size());
    EXPECT_EQ(Bytes(got.begin(), got.begin() + read), reply);
    EXPECT_TRUE(win::CloseHandle(h));
}

TEST_F(PosixParallelTest, TimeoutsReadBackAsSet) {
    HANDLE h = Open(true);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    win::COMMTIMEOUTS t{1, 2, 3, 4, 5};
    ASSERT_TRUE(win::GetCommTimeouts(h, &t));
    EXPECT_EQ(t.ReadIntervalTimeout, 0u);  // none at the open
    EXPECT_EQ(t.ReadTotalTimeoutConstant, 0u);
    EXPECT_EQ(t.WriteTotalTimeoutConstant, 0u);

    win::COMMTIMEOUTS set{50, 0, 100, 0, 100000};
    ASSERT_TRUE(win::SetCommTimeouts(h, &set));
    win::COMMTIMEOUTS got{};
    ASSERT_TRUE(win::GetCommTimeouts(h, &got));
    EXPECT_EQ(got.ReadIntervalTimeout, 50u);
    EXPECT_EQ(got.ReadTotalTimeoutMultiplier, 0u);
    EXPECT_EQ(got.ReadTotalTimeoutConstant, 100u);
    EXPECT_EQ(got.WriteTotalTimeoutMultiplier, 0u);
    EXPECT_EQ(got.WriteTotalTimeoutConstant, 100000u);

    win::COMMTIMEOUTS bad{win::MAXDWORD, win::MAXDWORD, win::MAXDWORD, 0, 0};
    EXPECT_FALSE(win::SetCommTimeouts(h, &bad));
    EXPECT_EQ(win::GetLastError(), win::ERROR_INVALID_PARAMETER);
    EXPECT_FALSE(win::GetCommTimeouts(h, nullptr));
    EXPECT_EQ(win::GetLastError(), win::ERROR_INVALID_PARAMETER);
    EXPECT_TRUE(win::SetupComm(h, 1024, 0));
    EXPECT_TRUE(win::CloseHandle(h));
}

TEST_F(PosixParallelTest, ADeviceThatIsNoTerminal) {
    // /dev/null stands in for lp or usblp: a character device with no line
    // settings, no input count of its own and no poll of its own.
    backend.SetPortDevice("LPT2", "/dev/null");
    HANDLE h = Open(true, "LPT2");
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    SetTimeouts(h, 50, 100, 50000);
    win::DCB dcb{};
    dcb.DCBlength = sizeof dcb;
    EXPECT_FALSE(win::GetCommState(h, &dcb));
    EXPECT_EQ(win::GetLastError(), win::ERROR_NOT_SUPPORTED);
    EXPECT_FALSE(win::SetCommState(h, &dcb));
    EXPECT_EQ(win::GetLastError(), win::ERROR_NOT_SUPPORTED);

    const Bytes block = Block(1024);
    win::OVERLAPPED ov{};
    DWORD n = 0;
    EXPECT_TRUE(win::WriteFile(h, block.data(), 1024, &n, &ov));
    EXPECT_EQ(n, 1024u);
    // Without FIONREAD the count comes from poll(): readable, so 1.
    win::COMSTAT stat{};
    EXPECT_TRUE(win::ClearCommError(h, nullptr, &stat));
    EXPECT_EQ(stat.cbInQue, 1u);
    EXPECT_EQ(stat.cbOutQue, 0u);
    // The device ends its answer at once, empty.
    std::uint8_t buffer[16];
    win::OVERLAPPED rov{};
    EXPECT_TRUE(win::ReadFile(h, buffer, sizeof buffer, &n, &rov));
    EXPECT_EQ(n, 0u);
    EXPECT_TRUE(win::PurgeComm(h, win::PURGE_RXCLEAR | win::PURGE_TXCLEAR));
    EXPECT_TRUE(win::CloseHandle(h));
}

}  // namespace
}  // namespace kivo
