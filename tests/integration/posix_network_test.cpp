// The network link on the real backend over loopback. Each test uses its own
// loopback address on port 9100, so tests can run in parallel.
#include "engine/fw_upload_ctrl.h"
#include "platform/api.h"
#include "platform/posix/posix_backend.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "platform/posix/unique_fd.h"
#include "tests/support/fd_count.h"

namespace kivo {
namespace {

using Clock = std::chrono::steady_clock;
using win::posix::UniqueFd;

sockaddr_in Address(const char* ip, int port = 9100) {
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<std::uint16_t>(port));
    ::inet_pton(AF_INET, ip, &addr.sin_addr);
    return addr;
}

// A listening socket on ip:9100, as a printer's.
UniqueFd Listen(const char* ip, int backlog) {
    UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    const int on = 1;
    ::setsockopt(fd.Get(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    const sockaddr_in addr = Address(ip);
    if (::bind(fd.Get(), reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0 ||
        ::listen(fd.Get(), backlog) != 0) {
        ADD_FAILURE() << "cannot listen on " << ip << ":9100";
    }
    return fd;
}

UniqueFd AcceptOne(int listener) {
    return UniqueFd(::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC));
}

std::vector<std::uint8_t> ReadExactly(int fd, std::size_t n) {
    std::vector<std::uint8_t> bytes(n);
    std::size_t got = 0;
    while (got < n) {
        const ssize_t r = ::read(fd, bytes.data() + got, n - got);
        if (r <= 0) {
            break;
        }
        got += static_cast<std::size_t>(r);
    }
    bytes.resize(got);
    return bytes;
}

class PosixNetworkTest : public ::testing::Test {
protected:
    win::posix::PosixBackend backend;
    win::ScopedBackend installed{backend};
    std::size_t fds_before = test::OpenDescriptorCount();

    void TearDown() override {
        EXPECT_EQ(backend.OpenHandleCount(), 0u);
        EXPECT_EQ(test::OpenDescriptorCount(), fds_before);
    }

    static void Start(CFWUploadCtrl& ctrl, const char* ip) {
        ASSERT_TRUE(ctrl.m_pSocket->Create());
        EXPECT_FALSE(ctrl.m_pSocket->Connect(ip, 9100));  // non-blocking: only started
        EXPECT_EQ(win::WSAGetLastError(), win::WSAEWOULDBLOCK);
    }
};

TEST_F(PosixNetworkTest, NothingListeningGivesUpAfterThirteenAttempts) {
    CFWUploadCtrl ctrl;
    Start(ctrl, "127.0.0.2");
    const win::BYTE probe[6] = {0x1B, 0x3D, 0x01, 0x1D, 0x49, 0x01};
    const auto t0 = Clock::now();
    EXPECT_EQ(ctrl.WriteNetwork(probe, 6), 0);
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t0).count();
    EXPECT_GE(ms, 1290);
    EXPECT_LT(ms, 2500);
    ctrl.m_pSocket->Close();
}

TEST_F(PosixNetworkTest, ListenerThatAcceptsLateStillGetsTheBytes) {
    // A full backlog keeps the connection coming up until the printer
    // makes room half a second later.
    UniqueFd listener = Listen("127.0.0.3", 0);
    UniqueFd blocker(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    const sockaddr_in addr = Address("127.0.0.3");
    ASSERT_EQ(::connect(blocker.Get(), reinterpret_cast<const sockaddr*>(&addr), sizeof addr), 0);

    std::vector<std::uint8_t> received;
    std::thread printer([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        UniqueFd first = AcceptOne(listener.Get());   // the blocker
        UniqueFd second = AcceptOne(listener.Get());  // the tool
        received = ReadExactly(second.Get(), 64);
    });

    CFWUploadCtrl ctrl;
    Start(ctrl, "127.0.0.3");
    std::vector<win::BYTE> block(64);
    for (std::size_t i = 0; i < block.size(); ++i) {
        block[i] = static_cast<win::BYTE>(255 - i);
    }
    EXPECT_EQ(ctrl.WriteNetwork(block.data(), 64), 1);
    // What the socket accepted reaches the printer by the next pause,
    // receive or close at the latest.
    ctrl.m_pSocket->Close();
    printer.join();
    EXPECT_EQ(received, std::vector<std::uint8_t>(block.begin(), block.end()));
}

TEST_F(PosixNetworkTest, ReadNeverWaitsAndSeesTheClose) {
    UniqueFd listener = Listen("127.0.0.4", 4);
    CFWUploadCtrl ctrl;
    Start(ctrl, "127.0.0.4");
    UniqueFd printer = AcceptOne(listener.Get());
    ASSERT_TRUE(printer.IsValid());

    win::BYTE buffer[50] = {};
    const auto t0 = Clock::now();
    EXPECT_EQ(ctrl.ReadNetwork(buffer, 50), win::SOCKET_ERROR);  // nothing yet
    EXPECT_LT(Clock::now() - t0, std::chrono::milliseconds(20));

    const char reply[] = "KV-200 ";
    ASSERT_EQ(::write(printer.Get(), reply, 7), 7);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));  // the caller's pause
    EXPECT_EQ(ctrl.ReadNetwork(buffer, 50), 7);
    EXPECT_EQ(buffer[6], ' ');

    printer.Reset();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(ctrl.ReadNetwork(buffer, 50), 0);
    ctrl.m_pSocket->Close();
}

TEST_F(PosixNetworkTest, ClosedPrinterFailsTheWriteWithoutKillingTheProcess) {
    UniqueFd listener = Listen("127.0.0.5", 4);
    CFWUploadCtrl ctrl;
    Start(ctrl, "127.0.0.5");
    UniqueFd printer = AcceptOne(listener.Get());
    std::vector<win::BYTE> block(64, 0x42);
    ASSERT_EQ(ctrl.WriteNetwork(block.data(), 64), 1);
    printer.Reset();  // the printer hangs up; unread data makes it a reset
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    // The socket's send buffer takes blocks until it hands them to the kernel,
    // which then meets the closed connection; from there on writes fail.
    // SIGPIPE would end the test here instead.
    int result = 1;
    int writes = 0;
    while (result == 1 && writes < 1000) {
        result = ctrl.WriteNetwork(block.data(), 64);
        ++writes;
    }
    EXPECT_EQ(result, 0);
    EXPECT_LT(writes, 1000) << "the closed connection was never noticed";
    ctrl.m_pSocket->Close();
}

TEST_F(PosixNetworkTest, AcceptedBlocksGoOutBeforeAPauseAndInOrder) {
    UniqueFd listener = Listen("127.0.0.6", 4);
    CFWUploadCtrl ctrl;
    Start(ctrl, "127.0.0.6");
    UniqueFd printer = AcceptOne(listener.Get());
    std::vector<win::BYTE> frame(100000);
    for (std::size_t i = 0; i < frame.size(); ++i) {
        frame[i] = static_cast<win::BYTE>(i * 13 + (i >> 8));
    }
    std::vector<std::uint8_t> received;
    std::thread reader([&] { received = ReadExactly(printer.Get(), frame.size()); });
    int written = 1;
    for (std::size_t offset = 0; offset < frame.size() && written == 1; offset += 64) {
        const auto n = static_cast<unsigned>(std::min<std::size_t>(64, frame.size() - offset));
        written = ctrl.WriteNetwork(frame.data() + offset, n);
    }
    win::Sleep(1);  // the engine pauses after every exchange
    ctrl.m_pSocket->Close();  // ends the reader's wait whatever happened
    reader.join();
    EXPECT_EQ(written, 1);
    EXPECT_EQ(received, std::vector<std::uint8_t>(frame.begin(), frame.end()));
}

TEST_F(PosixNetworkTest, ABlockLargerThanTheSendBufferGoesWhole) {
    UniqueFd listener = Listen("127.0.0.7", 4);
    CFWUploadCtrl ctrl;
    Start(ctrl, "127.0.0.7");
    UniqueFd printer = AcceptOne(listener.Get());
    std::vector<win::BYTE> block(300000);
    for (std::size_t i = 0; i < block.size(); ++i) {
        block[i] = static_cast<win::BYTE>(i * 7 + (i >> 10));
    }
    std::vector<std::uint8_t> received;
    std::thread reader([&] { received = ReadExactly(printer.Get(), block.size()); });
    const int written = ctrl.WriteNetwork(block.data(), static_cast<unsigned>(block.size()));
    win::Sleep(1);
    ctrl.m_pSocket->Close();  // ends the reader's wait whatever happened
    reader.join();
    EXPECT_EQ(written, 1);
    EXPECT_EQ(received, std::vector<std::uint8_t>(block.begin(), block.end()));
}

// A printer's TCP stack with a small receive window: 4 KiB, as embedded
// stacks have (Linux doubles the value asked for).
UniqueFd ListenSmallWindow(const char* ip) {
    UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    const int on = 1;
    const int window = 4096;
    ::setsockopt(fd.Get(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    ::setsockopt(fd.Get(), SOL_SOCKET, SO_RCVBUF, &window, sizeof window);
    const sockaddr_in addr = Address(ip);
    if (::bind(fd.Get(), reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0 ||
        ::listen(fd.Get(), 4) != 0) {
        ADD_FAILURE() << "cannot listen on " << ip << ":9100";
    }
    return fd;
}

std::vector<win::BYTE> Frame(std::size_t n) {
    std::vector<win::BYTE> frame(n);
    for (std::size_t i = 0; i < n; ++i) {
        frame[i] = static_cast<win::BYTE>(i * 29 + (i >> 9));
    }
    return frame;
}

int WriteBlocks(CFWUploadCtrl& ctrl, const std::vector<win::BYTE>& frame) {
    int written = 1;
    for (std::size_t offset = 0; offset < frame.size() && written == 1; offset += 64) {
        const auto n = static_cast<unsigned>(std::min<std::size_t>(64, frame.size() - offset));
        written = ctrl.WriteNetwork(frame.data() + offset, n);
    }
    return written;
}

// The backlog is what the printer has not acknowledged: it stays while the
// printer does not read, and falls to zero once it has read everything.
TEST_F(PosixNetworkTest, TheBacklogIsWhatThePrinterHasNotAcknowledged) {
    UniqueFd listener = ListenSmallWindow("127.0.0.31");
    CFWUploadCtrl ctrl;
    Start(ctrl, "127.0.0.31");
    UniqueFd printer = AcceptOne(listener.Get());
    const std::vector<win::BYTE> frame = Frame(20000);
    ASSERT_EQ(WriteBlocks(ctrl, frame), 1);
    win::Sleep(50);  // the engine's pause: what was accepted is on its way
    win::DWORD backlog = 0;
    ASSERT_TRUE(ctrl.m_pSocket->GetSendBacklog(backlog));
    EXPECT_GT(backlog, 4000u) << "a printer that does not read has not taken the frame";
    EXPECT_LE(backlog, 20000u);

    EXPECT_EQ(ReadExactly(printer.Get(), frame.size()), std::vector<std::uint8_t>(frame.begin(), frame.end()));
    const auto deadline = Clock::now() + std::chrono::seconds(5);
    do {
        ASSERT_TRUE(ctrl.m_pSocket->GetSendBacklog(backlog));
        if (backlog != 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    } while (backlog != 0 && Clock::now() < deadline);
    EXPECT_EQ(backlog, 0u);
    ctrl.m_pSocket->Close();
}

// A printer that closes its side (FIN) and then resets with bytes unread:
// the tool reads the end of the stream, and the reset waits in SO_ERROR.
// That is a failed connection, and the bytes it did not take are counted.
TEST_F(PosixNetworkTest, AHalfCloseFollowedByAResetIsAFailedConnection) {
    UniqueFd listener = ListenSmallWindow("127.0.0.32");
    CFWUploadCtrl ctrl;
    Start(ctrl, "127.0.0.32");
    UniqueFd printer = AcceptOne(listener.Get());
    const std::vector<win::BYTE> frame = Frame(20000);
    ASSERT_EQ(WriteBlocks(ctrl, frame), 1);
    win::Sleep(50);
    ASSERT_EQ(::shutdown(printer.Get(), SHUT_WR), 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    printer.Reset();  // unread data: the kernel answers with a reset
    std::this_thread::sleep_for(std::chrono::milliseconds(50));

    win::BYTE answer[4];
    EXPECT_EQ(ctrl.ReadNetwork(answer, sizeof answer), 0);  // the end of the stream only
    win::DWORD backlog = 0;
    EXPECT_FALSE(ctrl.m_pSocket->GetSendBacklog(backlog));
    EXPECT_EQ(win::WSAGetLastError(), win::WSAECONNRESET);
    EXPECT_GT(backlog, 4000u);
    // It stays failed: the error is not forgotten once it was collected.
    EXPECT_FALSE(ctrl.m_pSocket->GetSendBacklog(backlog));
    EXPECT_EQ(win::WSAGetLastError(), win::WSAECONNRESET);
    ctrl.m_pSocket->Close();
}

// The close drops nothing: a printer that stops reading for longer than any
// wait of the tool still gets every accepted byte, and then the end of the
// stream, after the tool has closed the socket (the kernel sends on).
TEST_F(PosixNetworkTest, TheCloseHandsEveryAcceptedByteToThePrinter) {
    UniqueFd listener = ListenSmallWindow("127.0.0.33");
    CFWUploadCtrl ctrl;
    Start(ctrl, "127.0.0.33");
    UniqueFd printer = AcceptOne(listener.Get());
    const std::vector<win::BYTE> frame = Frame(24000);
    ASSERT_EQ(WriteBlocks(ctrl, frame), 1);
    ctrl.m_pSocket->Close();
    std::this_thread::sleep_for(std::chrono::milliseconds(3500));  // the printer writes its flash
    std::vector<std::uint8_t> received = ReadExactly(printer.Get(), frame.size() + 1);
    EXPECT_EQ(received, std::vector<std::uint8_t>(frame.begin(), frame.end()));
}

TEST_F(PosixNetworkTest, SocketsAreHandlesOfTheirOwn) {
    CFWUploadCtrl ctrl;
    ASSERT_TRUE(ctrl.m_pSocket->Create());
    const win::SOCKET s = ctrl.m_pSocket->m_hSocket;
    // A socket is not a file handle, and a closed socket is gone.
    EXPECT_FALSE(win::CloseHandle(reinterpret_cast<win::HANDLE>(s)));
    ctrl.m_pSocket->Close();
    EXPECT_EQ(backend.recv(s, nullptr, 0, 0), win::SOCKET_ERROR);
    EXPECT_EQ(win::WSAGetLastError(), win::WSAENOTSOCK);
}

}  // namespace
}  // namespace kivo
