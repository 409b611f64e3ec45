// Serial ports of the real backend, on pseudo-terminals: the test holds the
// master side and plays the printer; the backend opens the slave as COM3.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <termios.h>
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
#include "tests/support/temp_dir.h"

namespace kivo {
namespace {

using win::DWORD;
using win::HANDLE;
using win::INVALID_HANDLE_VALUE;
using Bytes = std::vector<std::uint8_t>;

using test::PseudoTerminal;

Bytes EveryByteValue() {
    Bytes bytes;
    for (int i = 0; i < 256; ++i) {
        bytes.push_back(static_cast<std::uint8_t>(i));
    }
    // The values a terminal likes to act on, in runs.
    const Bytes awkward = {0x00, 0x0A, 0x0D, 0x11, 0x13, 0x0D, 0x0A, 0x00,
                           0x00, 0x03, 0x04, 0x1A, 0x7F, 0xFF, 0x13, 0x11};
    bytes.insert(bytes.end(), awkward.begin(), awkward.end());
    return bytes;
}

std::int64_t MsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                                 start)
        .count();
}

class PosixSerialTest : public ::testing::Test {
protected:
    win::posix::PosixBackend backend;
    win::ScopedBackend installed{backend};
    PseudoTerminal pty;
    std::size_t fds_before = test::OpenDescriptorCount();

    void SetUp() override {
        ASSERT_TRUE(pty.ok());
        backend.SetPortDevice("COM3", pty.slave_path());
    }

    void TearDown() override {
        EXPECT_EQ(backend.OpenHandleCount(), 0u);
        EXPECT_EQ(test::OpenDescriptorCount(), fds_before);
    }

    static HANDLE Open(const char* name) {
        return win::CreateFileA(name, win::GENERIC_READ | win::GENERIC_WRITE, 0, nullptr,
                                win::OPEN_EXISTING, 0, nullptr);
    }

    static void SetTimeouts(HANDLE h, DWORD interval, DWORD read_multiplier, DWORD read_constant,
                            DWORD write_multiplier, DWORD write_constant) {
        win::COMMTIMEOUTS t{interval, read_multiplier, read_constant, write_multiplier,
                            write_constant};
        ASSERT_TRUE(win::SetCommTimeouts(h, &t));
    }

    // The settings the serial link uses: 8 bits, no parity, CTS flow control.
    static win::DCB LinkSettings(HANDLE h, DWORD rate) {
        win::DCB dcb{};
        dcb.DCBlength = sizeof dcb;
        EXPECT_TRUE(win::GetCommState(h, &dcb));
        dcb.BaudRate = rate;
        dcb.ByteSize = 8;
        dcb.Parity = win::NOPARITY;
        dcb.StopBits = win::ONESTOPBIT;
        dcb.fBinary = 1;
        dcb.fOutxCtsFlow = 1;
        dcb.fOutxDsrFlow = 1;
        dcb.fDtrControl = win::DTR_CONTROL_ENABLE;
        dcb.fRtsControl = win::RTS_CONTROL_ENABLE;
        dcb.fOutX = 0;
        dcb.fInX = 0;
        return dcb;
    }
};

TEST_F(PosixSerialTest, LineSettingsApplyForReal) {
    HANDLE h = Open("COM3");
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    win::DCB dcb = LinkSettings(h, win::CBR_115200);
    ASSERT_TRUE(win::SetCommState(h, &dcb));

    const termios t = pty.SlaveSettings();
    EXPECT_EQ(::cfgetospeed(&t), static_cast<speed_t>(B115200));
    EXPECT_EQ(::cfgetispeed(&t), static_cast<speed_t>(B115200));
    EXPECT_NE(t.c_cflag & CRTSCTS, 0u);
    EXPECT_EQ(t.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
    EXPECT_EQ(t.c_cflag & CSTOPB, 0u);
    EXPECT_NE(t.c_cflag & CLOCAL, 0u);
    EXPECT_NE(t.c_cflag & CREAD, 0u);
    // Raw: no line editing, echo, signals, translation or software flow control.
    EXPECT_EQ(t.c_lflag & (ICANON | ECHO | ECHONL | ISIG | IEXTEN), 0u);
    EXPECT_EQ(t.c_oflag & OPOST, 0u);
    EXPECT_EQ(t.c_iflag & (ICRNL | INLCR | IGNCR | ISTRIP | IXON | IXOFF | PARMRK), 0u);
    EXPECT_EQ(t.c_cc[VMIN], 1);
    EXPECT_EQ(t.c_cc[VTIME], 0);

    win::DCB slow = LinkSettings(h, win::CBR_9600);
    slow.fOutxCtsFlow = 0;
    ASSERT_TRUE(win::SetCommState(h, &slow));
    const termios t2 = pty.SlaveSettings();
    EXPECT_EQ(::cfgetospeed(&t2), static_cast<speed_t>(B9600));
    EXPECT_EQ(t2.c_cflag & CRTSCTS, 0u);
    EXPECT_TRUE(win::CloseHandle(h));
}

TEST_F(PosixSerialTest, PortIsRawFromTheOpenOn) {
    // Before any SetCommState the port already passes bytes untouched.
    HANDLE h = Open("COM3");
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    const termios t = pty.SlaveSettings();
    EXPECT_EQ(t.c_lflag & (ICANON | ECHO | ISIG), 0u);
    EXPECT_EQ(t.c_oflag & OPOST, 0u);
    EXPECT_EQ(t.c_iflag & (ICRNL | IXON), 0u);
    EXPECT_TRUE(win::CloseHandle(h));
}

TEST_F(PosixSerialTest, TheLineSettingsFoundAtTheOpenAreBackAfterTheClose) {
    // A console's settings on the line (stty 38400 icanon echo -crtscts):
    // the link's speed, raw mode and flow control last only as long as the handle.
    const termios found = PseudoTerminal::ConsoleSettings(pty.SlaveSettings());
    ASSERT_TRUE(pty.SetSlaveSettings(found)) << errno;
    HANDLE h = Open("COM3");
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    win::DCB dcb = LinkSettings(h, win::CBR_9600);
    ASSERT_TRUE(win::SetCommState(h, &dcb));
    const termios during = pty.SlaveSettings();
    ASSERT_EQ(::cfgetospeed(&during), static_cast<speed_t>(B9600));
    ASSERT_NE(during.c_cflag & CRTSCTS, 0u);
    ASSERT_EQ(during.c_lflag & (ICANON | ECHO), 0u);
    DWORD written = 0;
    const Bytes bytes = {1, 2, 3};
    ASSERT_TRUE(win::WriteFile(h, bytes.data(), 3, &written, nullptr));
    EXPECT_TRUE(win::CloseHandle(h));

    EXPECT_EQ(pty.Receive(3), bytes) << "what was written left before the line was set back";
    const termios after = pty.SlaveSettings();
    EXPECT_EQ(::cfgetospeed(&after), static_cast<speed_t>(B38400));
    EXPECT_EQ(::cfgetispeed(&after), static_cast<speed_t>(B38400));
    EXPECT_EQ(after.c_iflag, found.c_iflag);
    EXPECT_EQ(after.c_oflag, found.c_oflag);
    EXPECT_EQ(after.c_cflag, found.c_cflag);
    EXPECT_EQ(after.c_lflag, found.c_lflag);
    for (std::size_t i = 0; i < NCCS; ++i) {
        EXPECT_EQ(after.c_cc[i], found.c_cc[i]) << "c_cc[" << i << "]";
    }
}

TEST_F(PosixSerialTest, SettingsTheLineCannotTakeAreRefused) {
    HANDLE h = Open("COM3");
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    const win::DCB good = LinkSettings(h, win::CBR_19200);
    const auto refused = [&](win::DCB dcb, const char* what) {
        SCOPED_TRACE(what);
        EXPECT_FALSE(win::SetCommState(h, &dcb));
        EXPECT_EQ(win::GetLastError(), win::ERROR_INVALID_PARAMETER);
    };
    win::DCB dcb = good;
    dcb.DCBlength = 24;
    refused(dcb, "record size");
    dcb = good;
    dcb.BaudRate = 14400;
    refused(dcb, "rate Linux has no code for");
    dcb = good;
    dcb.ByteSize = 9;
    refused(dcb, "nine bits");
    dcb = good;
    dcb.ByteSize = 4;
    refused(dcb, "four bits");
    dcb = good;
    dcb.Parity = 5;
    refused(dcb, "unknown parity");
    dcb = good;
    dcb.StopBits = win::ONE5STOPBITS;
    refused(dcb, "one and a half stop bits");
    dcb = good;
    dcb.fOutX = 1;
    dcb.XonChar = dcb.XoffChar = 0x11;
    refused(dcb, "same XON and XOFF");
    EXPECT_FALSE(win::SetCommState(h, nullptr));
    EXPECT_EQ(win::GetLastError(), win::ERROR_INVALID_PARAMETER);

    // Nothing of the refused settings reached the line.
    const termios t = pty.SlaveSettings();
    EXPECT_NE(::cfgetospeed(&t), static_cast<speed_t>(B19200));
    EXPECT_TRUE(win::CloseHandle(h));
}

TEST_F(PosixSerialTest, StateReadsBackWhatWasSet) {
    HANDLE h = Open("COM3");
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    win::DCB set = LinkSettings(h, win::CBR_57600);
    set.ByteSize = 7;
    set.Parity = win::EVENPARITY;
    set.StopBits = win::TWOSTOPBITS;
    set.fParity = 1;
    set.fOutxCtsFlow = 0;
    set.fOutX = 1;
    set.fInX = 1;
    set.XonChar = 0x11;
    set.XoffChar = 0x13;
    ASSERT_TRUE(win::SetCommState(h, &set));

    win::DCB got{};
    ASSERT_TRUE(win::GetCommState(h, &got));
    EXPECT_EQ(got.DCBlength, sizeof(win::DCB));
    EXPECT_EQ(got.BaudRate, win::CBR_57600);
    EXPECT_EQ(got.StopBits, win::TWOSTOPBITS);
    EXPECT_EQ(got.fBinary, 1u);
    EXPECT_EQ(got.fParity, 1u);
    EXPECT_EQ(got.fOutxCtsFlow, 0u);
    EXPECT_EQ(got.fOutX, 1u);
    EXPECT_EQ(got.fInX, 1u);
    EXPECT_EQ(got.XonChar, 0x11);
    EXPECT_EQ(got.XoffChar, 0x13);
    // A pseudo-terminal has no modem lines; they count as raised.
    EXPECT_EQ(got.fDtrControl, win::DTR_CONTROL_ENABLE);
    EXPECT_EQ(got.fRtsControl, win::RTS_CONTROL_ENABLE);
    // A pseudo-terminal silently forces 8 bits without parity (it clears
    // PARENB and sets CS8) where a real port keeps 7 bits, even parity; the
    // state reports what the line really has.
    const termios line = pty.SlaveSettings();
    if ((line.c_cflag & PARENB) != 0) {
        EXPECT_EQ(got.Parity, win::EVENPARITY);
    } else {
        EXPECT_EQ(got.Parity, win::NOPARITY);
    }
    EXPECT_EQ(got.ByteSize, (line.c_cflag & CSIZE) == CS7 ? 7 : 8);

    set.fOutxCtsFlow = 1;
    set.fOutX = 0;
    set.fInX = 0;
    set.StopBits = win::ONESTOPBIT;
    set.ByteSize = 8;
    set.Parity = win::NOPARITY;
    ASSERT_TRUE(win::SetCommState(h, &set));
    ASSERT_TRUE(win::GetCommState(h, &got));
    EXPECT_EQ(got.fOutxCtsFlow, 1u);
    EXPECT_EQ(got.fOutX, 0u);
    EXPECT_EQ(got.StopBits, win::ONESTOPBIT);
    EXPECT_EQ(got.ByteSize, 8);
    EXPECT_EQ(got.Parity, win::NOPARITY);
    EXPECT_TRUE(win::CloseHandle(h));
}

TEST_F(PosixSerialTest, EveryByteValuePassesBothWays) {
    HANDLE h = Open("COM3");
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    SetTimeouts(h, 0, 0, 2000, 0, 2000);
    const Bytes bytes = EveryByteValue();

    // Once as opened, once with the link's settings.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        if (round == 1) {
            win::DCB dcb = LinkSettings(h, win::CBR_115200);
            dcb.fOutxCtsFlow = 0;  // nothing drives CTS on a pseudo-terminal's behalf
            ASSERT_TRUE(win::SetCommState(h, &dcb));
        }
        DWORD written = 0;
        ASSERT_TRUE(win::WriteFile(h, bytes.data(), static_cast<DWORD>(bytes.size()), &written,
                                   nullptr));
        EXPECT_EQ(written, bytes.size());
        EXPECT_EQ(pty.Receive(bytes.size()), bytes);

        ASSERT_TRUE(pty.Send(bytes));
        Bytes got(bytes.size() + 8, 0xEE);
        DWORD read = 0;
        ASSERT_TRUE(win::ReadFile(h, got.data(), static_cast<DWORD>(bytes.size()), &read, nullptr));
        ASSERT_EQ(read, bytes.size());
        got.resize(read);
        EXPECT_EQ(got, bytes);
    }
    EXPECT_TRUE(win::CloseHandle(h));
}

TEST_F(PosixSerialTest, SilentPeerEndsTheReadEmptyAfterTheTotalTimeout) {
    HANDLE h = Open("COM3");
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    SetTimeouts(h, 10, 0, 100, 0, 0);  // as the serial link sets them
    std::uint8_t buffer[64];
    DWORD read = 99;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(win::ReadFile(h, buffer, sizeof buffer, &read, nullptr));
    const std::int64_t elapsed = MsSince(start);
    EXPECT_EQ(read, 0u);
    EXPECT_EQ(win::GetLastError(), win::ERROR_SEM_TIMEOUT);
    EXPECT_GE(elapsed, 90);
    EXPECT_LE(elapsed, 400);
    EXPECT_TRUE(win::CloseHandle(h));
}

// A pseudo-terminal takes kilobytes at once and shows no output queue, as a
// USB serial adapter hides what its chip holds: the printer sees the last
// byte only when the line has sent it. The read's time-outs start then, and
// so does the pause before it (FlushFileBuffers).
TEST_F(PosixSerialTest, AReplysTimeoutsStartWhenTheLineHasSentTheLastByte) {
    HANDLE h = Open("COM3");
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    win::DCB dcb = LinkSettings(h, win::CBR_9600);
    ASSERT_TRUE(win::SetCommState(h, &dcb));
    SetTimeouts(h, 10, 0, 100, 6000, 0);
    const Bytes request(240, 0x55);  // 250 ms on the line at 9600 bit/s
    DWORD written = 0;
    auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(win::WriteFile(h, request.data(), static_cast<DWORD>(request.size()), &written, nullptr));
    EXPECT_EQ(written, request.size());
    EXPECT_LT(MsSince(start), 100);  // the write itself only queues
    std::uint8_t reply[4];
    DWORD read = 9;
    EXPECT_TRUE(win::ReadFile(h, reply, sizeof reply, &read, nullptr));
    EXPECT_EQ(read, 0u);
    EXPECT_GE(MsSince(start), 250 + 100);

    start = std::chrono::steady_clock::now();
    ASSERT_TRUE(win::WriteFile(h, request.data(), static_cast<DWORD>(request.size()), &written, nullptr));
    EXPECT_TRUE(win::FlushFileBuffers(h));
    EXPECT_GE(MsSince(start), 250);
    EXPECT_EQ(pty.Receive(2 * request.size()).size(), 2 * request.size());
    EXPECT_TRUE(win::CloseHandle(h));
}

TEST_F(PosixSerialTest, ReplyWithAShortGapIsReadWhole) {
    HANDLE h = Open("COM3");
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    SetTimeouts(h, 250, 0, 0, 0, 0);  // only the gap between bytes counts
    const Bytes first = {0x1C, 0x00, 0x0D, 0x0A};
    const Bytes second = {0x11, 0x13, 0x00, 0xFF};
    ASSERT_TRUE(pty.Send(first));
    std::thread printer([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        pty.Send(second);
    });
    Bytes got(8, 0xEE);
    DWORD read = 0;
    EXPECT_TRUE(win::ReadFile(h, got.data(), 8, &read, nullptr));
    printer.join();
    EXPECT_EQ(read, 8u);
    EXPECT_EQ(got, (Bytes{0x1C, 0x00, 0x0D, 0x0A, 0x11, 0x13, 0x00, 0xFF}));
    EXPECT_TRUE(win::CloseHandle(h));
}

TEST_F(PosixSerialTest, ReplyWithALongGapEndsAfterTheFirstPart) {
    HANDLE h = Open("COM3");
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    SetTimeouts(h, 30, 0, 0, 0, 0);
    const Bytes first = {0x01, 0x02, 0x03};
    const Bytes second = {0x04, 0x05};
    ASSERT_TRUE(pty.Send(first));
    std::thread printer([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        pty.Send(second);
    });
    Bytes got(5, 0xEE);
    DWORD read = 0;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(win::ReadFile(h, got.data(), 5, &read, nullptr));
    const std::int64_t elapsed = MsSince(start);
    EXPECT_EQ(read, 3u);
    EXPECT_EQ(Bytes(got.begin(), got.begin() + 3), first);
    EXPECT_LT(elapsed, 180);
    printer.join();

    // The rest comes with the next read.
    SetTimeouts(h, 0, 0, 1000, 0, 0);
    EXPECT_TRUE(win::ReadFile(h, got.data(), 2, &read, nullptr));
    EXPECT_EQ(read, 2u);
    EXPECT_EQ(Bytes(got.begin(), got.begin() + 2), second);
    EXPECT_TRUE(win::CloseHandle(h));
}

TEST_F(PosixSerialTest, ImmediateReadTakesWhatIsThere) {
    HANDLE h = Open("COM3");
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    SetTimeouts(h, win::MAXDWORD, 0, 0, 0, 0);
    std::uint8_t buffer[16];
    DWORD read = 99;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(win::ReadFile(h, buffer, sizeof buffer, &read, nullptr));
    EXPECT_EQ(read, 0u);
    EXPECT_LT(MsSince(start), 50);

    ASSERT_TRUE(pty.Send({7, 8, 9}));
    // Wait until the terminal has the bytes, then take them without waiting.
    win::COMSTAT stat{};
    for (int i = 0; i < 200 && stat.cbInQue < 3; ++i) {
        ASSERT_TRUE(win::ClearCommError(h, nullptr, &stat));
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_EQ(stat.cbInQue, 3u);
    EXPECT_TRUE(win::ReadFile(h, buffer, sizeof buffer, &read, nullptr));
    EXPECT_EQ(read, 3u);
    EXPECT_EQ(Bytes(buffer, buffer + 3), (Bytes{7, 8, 9}));
    EXPECT_TRUE(win::CloseHandle(h));
}

TEST_F(PosixSerialTest, HeldPortRefusesASecondOpener) {
    HANDLE h = Open("COM3");
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    EXPECT_EQ(Open("COM3"), INVALID_HANDLE_VALUE);
    EXPECT_EQ(win::GetLastError(), win::ERROR_SHARING_VIOLATION);
    EXPECT_EQ(Open("\\\\.\\COM3"), INVALID_HANDLE_VALUE);
    EXPECT_EQ(win::GetLastError(), win::ERROR_SHARING_VIOLATION);
    EXPECT_TRUE(win::CloseHandle(h));

    // Once closed, the port is free again (also for users other than root,
    // whom the terminal's exclusive mode would otherwise keep out).
    HANDLE again = Open("COM3");
    ASSERT_NE(again, INVALID_HANDLE_VALUE);
    EXPECT_TRUE(win::CloseHandle(again));
}

TEST_F(PosixSerialTest, WriteGivesUpWhenThePeerStopsReading) {
    HANDLE h = Open("COM3");
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    SetTimeouts(h, 0, 0, 0, 0, 60);
    // Far more than a pseudo-terminal buffers, and nobody reads the master.
    const Bytes block(512 * 1024, 0x5A);
    DWORD written = 0;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(
        win::WriteFile(h, block.data(), static_cast<DWORD>(block.size()), &written, nullptr));
    const std::int64_t elapsed = MsSince(start);
    EXPECT_GT(written, 0u);
    EXPECT_LT(written, block.size());
    EXPECT_EQ(win::GetLastError(), win::ERROR_SEM_TIMEOUT);
    EXPECT_GE(elapsed, 55);
    EXPECT_LE(elapsed, 400);

    // What was taken arrives intact.
    const Bytes arrived = pty.Receive(written);
    EXPECT_EQ(arrived.size(), written);
    EXPECT_EQ(arrived, Bytes(written, 0x5A));
    EXPECT_TRUE(win::CloseHandle(h));
}

TEST_F(PosixSerialTest, Com10GoesThroughTheDeviceNamespace) {
    backend.SetPortDevice("COM10", pty.slave_path());
    HANDLE h = Open("\\\\.\\COM10");
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    const Bytes hello = {0x1C, 0x7E, 0x00, 0x0A};
    DWORD written = 0;
    ASSERT_TRUE(win::WriteFile(h, hello.data(), 4, &written, nullptr));
    EXPECT_EQ(written, 4u);
    EXPECT_EQ(pty.Receive(4), hello);
    // Same device as COM3: held.
    EXPECT_EQ(Open("COM3"), INVALID_HANDLE_VALUE);
    EXPECT_EQ(win::GetLastError(), win::ERROR_SHARING_VIOLATION);
    EXPECT_TRUE(win::CloseHandle(h));
}

TEST_F(PosixSerialTest, PurgeThrowsAwayWaitingInput) {
    HANDLE h = Open("COM3");
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    ASSERT_TRUE(pty.Send({1, 2, 3, 4, 5}));
    win::COMSTAT stat{};
    for (int i = 0; i < 200 && stat.cbInQue < 5; ++i) {
        ASSERT_TRUE(win::ClearCommError(h, nullptr, &stat));
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_EQ(stat.cbInQue, 5u);
    EXPECT_EQ(stat.cbOutQue, 0u);
    ASSERT_TRUE(win::PurgeComm(h, win::PURGE_TXABORT | win::PURGE_RXABORT | win::PURGE_TXCLEAR |
                                      win::PURGE_RXCLEAR));
    DWORD errors = 99;
    ASSERT_TRUE(win::ClearCommError(h, &errors, &stat));
    EXPECT_EQ(stat.cbInQue, 0u);
    EXPECT_EQ(errors, 0u);
    EXPECT_FALSE(win::PurgeComm(h, 0x100));
    EXPECT_EQ(win::GetLastError(), win::ERROR_INVALID_PARAMETER);
    EXPECT_TRUE(win::SetupComm(h, 1024, 1024));
    EXPECT_TRUE(win::CloseHandle(h));
}

TEST_F(PosixSerialTest, HangUpIsAFailureNotAnEmptySuccess) {
    HANDLE h = Open("COM3");
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    SetTimeouts(h, 10, 0, 100, 0, 100);
    pty.CloseMaster();
    --fds_before;  // the master was one of them
    std::uint8_t buffer[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    DWORD n = 99;
    EXPECT_FALSE(win::ReadFile(h, buffer, sizeof buffer, &n, nullptr));
    EXPECT_EQ(n, 0u);
    EXPECT_EQ(win::GetLastError(), win::ERROR_GEN_FAILURE);
    EXPECT_FALSE(win::WriteFile(h, buffer, sizeof buffer, &n, nullptr));
    EXPECT_EQ(n, 0u);
    EXPECT_EQ(win::GetLastError(), win::ERROR_GEN_FAILURE);
    EXPECT_TRUE(win::CloseHandle(h));
}

TEST_F(PosixSerialTest, CommCallsRefuseHandlesThatAreNoDevices) {
    test::TempDir dir;
    const std::string path = dir.Write("fw.bin", {1, 2, 3});
    HANDLE file = win::CreateFileA(path.c_str(), win::GENERIC_READ, 0, nullptr, win::OPEN_EXISTING,
                                   0, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    for (HANDLE h : {file, INVALID_HANDLE_VALUE}) {
        win::DCB dcb{};
        win::COMMTIMEOUTS t{};
        win::COMSTAT stat{};
        DWORD errors = 0;
        EXPECT_FALSE(win::GetCommState(h, &dcb));
        EXPECT_EQ(win::GetLastError(), win::ERROR_INVALID_HANDLE);
        EXPECT_FALSE(win::SetCommState(h, &dcb));
        EXPECT_EQ(win::GetLastError(), win::ERROR_INVALID_HANDLE);
        EXPECT_FALSE(win::GetCommTimeouts(h, &t));
        EXPECT_EQ(win::GetLastError(), win::ERROR_INVALID_HANDLE);
        EXPECT_FALSE(win::SetCommTimeouts(h, &t));
        EXPECT_EQ(win::GetLastError(), win::ERROR_INVALID_HANDLE);
        EXPECT_FALSE(win::ClearCommError(h, &errors, &stat));
        EXPECT_EQ(win::GetLastError(), win::ERROR_INVALID_HANDLE);
        EXPECT_FALSE(win::PurgeComm(h, win::PURGE_RXCLEAR));
        EXPECT_EQ(win::GetLastError(), win::ERROR_INVALID_HANDLE);
        EXPECT_FALSE(win::SetupComm(h, 1024, 1024));
        EXPECT_EQ(win::GetLastError(), win::ERROR_INVALID_HANDLE);
    }
    EXPECT_TRUE(win::CloseHandle(file));
}

}  // namespace
}  // namespace kivo
