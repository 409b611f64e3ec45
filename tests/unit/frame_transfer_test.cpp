// The frame on each link: bytes per write, the serial acknowledgement, the
// settle pauses, and what a failed write stops.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "engine/download_frame.h"
#include "engine/fw_upload_ctrl.h"
#include "platform/api.h"
#include "tests/fake/fake_backend.h"

namespace kivo {
namespace {

using Bytes = std::vector<std::uint8_t>;
using test::FakeBackend;
using test::FakePort;

Bytes Pattern(std::size_t n) {
    Bytes b(n);
    for (std::size_t i = 0; i < n; ++i) {
        b[i] = static_cast<std::uint8_t>(i * 7 + 3);
    }
    return b;
}

Bytes ExpectedFrame(const char* path, DownloadKind kind, FrameLink link) {
    DownloadFrame f;
    EXPECT_EQ(BuildFrame(path, kind, link, f), 1);
    return Bytes(f.buffer.begin(), f.buffer.begin() + static_cast<long>(f.length));
}

class FrameTransferTest : public ::testing::Test {
protected:
    FakeBackend fake;
    win::ScopedBackend installed{fake};
    CFWUploadCtrl ctrl;

    win::HANDLE Open(const char* name, FakePort port = {}) {
        fake.AddPort(name, std::move(port));
        win::HANDLE h = win::CreateFileA(name, 0, 0, nullptr, win::OPEN_EXISTING, 0, nullptr);
        fake.ClearCalls();
        return h;
    }

    std::vector<std::uint64_t> WriteSizes() const {
        std::vector<std::uint64_t> sizes;
        for (const auto& c : fake.CallsOf("WriteFile")) {
            sizes.push_back(c.args[1]);
        }
        return sizes;
    }
};

TEST_F(FrameTransferTest, BlockLinksSplitIntoWholeBlocksAndOneShortBlock) {
    fake.AddFile("/f57.fnt", Pattern(57));      // frame of 64 bytes
    fake.AddFile("/f1017.fnt", Pattern(1017));  // frame of 1024 bytes
    fake.AddFile("/fw.bin", Pattern(2 * 1024 * 1024));

    win::HANDLE usb = Open("USBDEV");
    ASSERT_EQ(ctrl.TransmitFrameUsb(usb, "/f57.fnt", 6), 1);
    EXPECT_EQ(WriteSizes(), (std::vector<std::uint64_t>{64}));
    EXPECT_EQ(fake.Port("USBDEV").written, ExpectedFrame("/f57.fnt", 6, FrameLink::Usb));

    win::HANDLE lpt = Open("LPT1");
    ASSERT_EQ(ctrl.TransmitFrameParallel(lpt, "/f1017.fnt", 1, 6), 1);
    EXPECT_EQ(WriteSizes(), (std::vector<std::uint64_t>{1024}));
    EXPECT_EQ(fake.CallsOf("WriteFile")[0].args[2], 0u);  // plain I/O in mode 1

    fake.ClearCalls();
    ASSERT_EQ(ctrl.TransmitFrameParallel(lpt, "/fw.bin", 0, 1), 1);  // 196,615 bytes
    auto sizes = WriteSizes();
    ASSERT_EQ(sizes.size(), 193u);
    EXPECT_EQ(sizes.back(), 7u);
    EXPECT_EQ(std::count(sizes.begin(), sizes.end(), 1024u), 192);
    EXPECT_EQ(fake.CallsOf("WriteFile")[0].args[2], reinterpret_cast<std::uintptr_t>(&ctrl.m_ovWrite));

    fake.ClearCalls();
    ASSERT_EQ(ctrl.TransmitFrameUsb(usb, "/fw.bin", 5), 1);  // 458,771 bytes
    sizes = WriteSizes();
    ASSERT_EQ(sizes.size(), 7169u);
    EXPECT_EQ(sizes.back(), 19u);
    EXPECT_EQ(fake.sleeps().back(), 5000u);
}

TEST_F(FrameTransferTest, NetworkSendsSixtyFourByteBlocksOnTheControllersSocket) {
    fake.AddFile("/fw.bin", Pattern(1900000));
    ASSERT_TRUE(ctrl.m_pSocket->Create());
    ASSERT_EQ(ctrl.TransmitFrameNetwork("/fw.bin", 3), 1);  // 32,775 bytes
    const auto sends = fake.CallsOf("send");
    ASSERT_EQ(sends.size(), 513u);
    EXPECT_EQ(sends.back().args[1], 7u);
    EXPECT_EQ(fake.sockets().back().sent, ExpectedFrame("/fw.bin", 3, FrameLink::Network));
    EXPECT_EQ(fake.sleeps(), std::vector<win::DWORD>{5000});
}

// After the pause the connection is looked at once: a printer that reset it
// did not take the whole frame; one that closed it, answered, or is quiet did.
TEST_F(FrameTransferTest, NetworkFrameIsNoSuccessWhenThePrinterResetTheConnection) {
    fake.AddFile("/fw.bin", Pattern(1900000));
    const struct {
        const char* name;
        int recv_error;
        bool peer_closed;
        bool reply;
        int result;
    } cases[] = {
        {"reset", win::WSAECONNRESET, false, false, 0},
        {"aborted", win::WSAECONNABORTED, false, false, 0},
        {"quiet", 0, false, false, 1},
        {"closed after reading", 0, true, false, 1},
        {"answered", 0, false, true, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fake.socket_template.recv_error = c.recv_error;
        fake.socket_template.peer_closed = c.peer_closed;
        fake.socket_template.replies.clear();
        if (c.reply) fake.socket_template.replies.push_back({'O', 'K'});
        CFWUploadCtrl fresh;
        ASSERT_TRUE(fresh.m_pSocket->Create());
        fake.ClearCalls();
        EXPECT_EQ(fresh.TransmitFrameNetwork("/fw.bin", 3), c.result);
        EXPECT_EQ(fake.sockets().back().sent, ExpectedFrame("/fw.bin", 3, FrameLink::Network));
        EXPECT_EQ(fake.CallsOf("recv").size(), 1u);  // once, after the pause
        const auto names = fake.CallNames();
        const auto sleep = std::find(names.begin(), names.end(), "Sleep");
        ASSERT_NE(sleep, names.end());
        EXPECT_NE(std::find(sleep, names.end(), "recv"), names.end());
    }
}

TEST_F(FrameTransferTest, FirstFailedBlockStopsEverythingWithoutThePause) {
    FakePort failing;
    failing.write_limit = 0;
    fake.AddFile("/fw.bin", Pattern(4096));
    win::HANDLE lpt = Open("LPT1", failing);
    EXPECT_EQ(ctrl.TransmitFrameParallel(lpt, "/fw.bin", 2, 2), 0);
    EXPECT_EQ(WriteSizes().size(), 1u);
    EXPECT_TRUE(fake.sleeps().empty());

    // A later block fails: the blocks before it went, nothing after it.
    FakePort late;
    late.write_limit = 3000;
    late.write_error = win::ERROR_GEN_FAILURE;  // overlapped writes count only failures
    win::HANDLE usb = Open("USBDEV", late);
    EXPECT_EQ(ctrl.TransmitFrameUsb(usb, "/fw.bin", 2), 0);
    EXPECT_EQ(WriteSizes().size(), 3000u / 64 + 1);
    EXPECT_TRUE(fake.sleeps().empty());

    // On the network: the block's attempts are spent, then nothing more.
    ASSERT_TRUE(ctrl.m_pSocket->Create());
    fake.sockets().back().send_results = std::deque<int>(13, -1);
    fake.ClearCalls();
    EXPECT_EQ(ctrl.TransmitFrameNetwork("/fw.bin", 2), 0);
    EXPECT_EQ(fake.CallsOf("send").size(), 13u);
    EXPECT_EQ(fake.sleeps().back(), 100u);  // the retries' pauses, no settle pause
}

TEST_F(FrameTransferTest, SerialWritesOneBytePerCallThenReadsTheAnswer) {
    fake.AddFile("/fw.bin", Pattern(2 * 1024 * 1024));
    const struct {
        const char* name;
        Bytes answer;
        int result;
        std::vector<win::DWORD> pauses;
    } cases[] = {
        {"'0' and anything", {'0', 'x', 'y', 'z'}, 1, {5000}},
        {"'0' alone", {'0'}, 1, {5000}},
        {"other first byte", {'1', '0', '0', '0'}, 0, {}},
        {"no answer", {}, 0, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeBackend local;
        win::ScopedBackend scope(local);
        local.AddFile("/fw.bin", Pattern(2 * 1024 * 1024));
        FakePort p;
        const std::size_t frame_length = 32775;
        const Bytes answer = c.answer;
        p.on_write = [answer, frame_length](FakePort& self, const std::uint8_t*, std::size_t) {
            if (self.written.size() == frame_length) {
                self.input.assign(answer.begin(), answer.end());
            }
        };
        local.AddPort("COM1", p);
        win::HANDLE h = win::CreateFileA("COM1", 0, 0, nullptr, win::OPEN_EXISTING, 0, nullptr);
        EXPECT_EQ(ctrl.TransmitFrameSerial(h, "/fw.bin", 3), c.result);
        const auto writes = local.CallsOf("WriteFile");
        ASSERT_EQ(writes.size(), frame_length);
        EXPECT_TRUE(std::all_of(writes.begin(), writes.end(), [](const auto& w) { return w.args[1] == 1; }));
        const auto reads = local.CallsOf("ReadFile");
        ASSERT_EQ(reads.size(), 2u);  // the file, then the answer
        EXPECT_EQ(reads[1].args[1], 4u);
        EXPECT_EQ(local.sleeps(), c.pauses);
        EXPECT_EQ(local.Port("COM1").written, ExpectedFrame("/fw.bin", 3, FrameLink::Serial));
    }
}

TEST_F(FrameTransferTest, SerialFontsNeedNoAnswerAndPauseTwoSeconds) {
    for (DownloadKind kind : {6, 7, 8}) {
        FakeBackend local;
        win::ScopedBackend scope(local);
        local.AddFile("/font.fnt", Pattern(300));
        local.AddPort("COM1");
        win::HANDLE h = win::CreateFileA("COM1", 0, 0, nullptr, win::OPEN_EXISTING, 0, nullptr);
        EXPECT_EQ(ctrl.TransmitFrameSerial(h, "/font.fnt", kind), 1) << kind;
        EXPECT_EQ(local.sleeps(), std::vector<win::DWORD>{2000});
        EXPECT_EQ(local.CallsOf("ReadFile").size(), 1u);  // only the file
    }
}

TEST_F(FrameTransferTest, SerialWriteFailureStopsAtThatByte) {
    fake.AddFile("/font.fnt", Pattern(300));
    FakePort p;
    p.write_limit = 100;
    win::HANDLE h = Open("COM1", p);
    EXPECT_EQ(ctrl.TransmitFrameSerial(h, "/font.fnt", 6), 0);
    EXPECT_EQ(fake.CallsOf("WriteFile").size(), 101u);
    EXPECT_TRUE(fake.sleeps().empty());
}

TEST_F(FrameTransferTest, UnreadableFileSendsNothing) {
    win::HANDLE com = Open("COM1");
    win::HANDLE lpt = Open("LPT1");
    ASSERT_TRUE(ctrl.m_pSocket->Create());
    fake.ClearCalls();
    EXPECT_EQ(ctrl.TransmitFrameSerial(com, "/missing.bin", 1), 0);
    EXPECT_EQ(ctrl.TransmitFrameParallel(lpt, "/missing.bin", 0, 1), 0);
    EXPECT_EQ(ctrl.TransmitFrameUsb(lpt, "/missing.fnt", 6), 0);
    EXPECT_EQ(ctrl.TransmitFrameNetwork("/missing.bin", 7), 0);
    EXPECT_TRUE(fake.CallsOf("WriteFile").empty());
    EXPECT_TRUE(fake.CallsOf("send").empty());
    EXPECT_TRUE(fake.sleeps().empty());
}

}  // namespace
}  // namespace kivo
