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

// Records what the engine says when the printer did not take the frame.
struct NotTakenRecorder : UploadProgressObserver {
    void OnStage(UploadStage stage) override { stages.push_back(stage); }
    void OnBytesWritten(std::size_t, std::size_t) override {}
    void OnFrameNotTaken(std::size_t notTaken, std::size_t total, bool failed) override {
        not_taken = notTaken;
        frame_total = total;
        connection_failed = failed;
        ++reports;
    }
    std::vector<UploadStage> stages;
    std::size_t not_taken = 0;
    std::size_t frame_total = 0;
    bool connection_failed = false;
    int reports = 0;
};

// A socket takes the frame long before the printer has it. After the pause
// the engine waits, up to 30 s, for the printer to acknowledge every byte;
// a reset, or bytes still not taken when the wait ends, are no success, and
// the engine says how many bytes the printer did not take.
TEST_F(FrameTransferTest, NetworkFrameSucceedsOnlyOnceThePrinterAcknowledgedEveryByte) {
    fake.AddFile("/fw.bin", Pattern(1900000));
    using Backlog = test::FakeSocket::Backlog;
    // 300 bytes at every look up to the one at 29.9 s; all taken at 30 s.
    std::vector<Backlog> late(300, Backlog{300});
    late.push_back(Backlog{0});
    const struct {
        const char* name;
        std::vector<Backlog> backlog;  // one answer per look, every 100 ms
        int result;
        win::DWORD waited_ms;  // after the 5000 ms pause
        std::size_t not_taken;
        bool connection_failed;
    } cases[] = {
        {"taken by the end of the pause", {}, 1, 0, 0, false},
        {"the last bytes taken 2.5 s later", {{9000}, {9000}, {4000}, {1000}, {1000}, {0}}, 1, 500, 0, false},
        {"taken as the wait ends", late, 1, 30000, 0, false},
        {"half-closed, then reset with bytes unread", {{5000}, {30000, win::WSAECONNRESET}}, 0, 100, 30000, true},
        {"reset after the printer took everything", {{0, win::WSAECONNRESET}}, 0, 0, 0, true},
        {"stopped taking bytes for good", {{4000}}, 0, 30000, 4000, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fake.socket_template.backlog.assign(c.backlog.begin(), c.backlog.end());
        CFWUploadCtrl fresh;
        NotTakenRecorder recorder;
        fresh.SetProgressObserver(&recorder);
        ASSERT_TRUE(fresh.m_pSocket->Create());
        fake.ClearCalls();
        const std::size_t sleeps_before = fake.sleeps().size();
        EXPECT_EQ(fresh.TransmitFrameNetwork("/fw.bin", 3), c.result);
        EXPECT_EQ(fake.sockets().back().sent, ExpectedFrame("/fw.bin", 3, FrameLink::Network));
        // The pause first, then the looks at the printer's progress.
        const std::vector<win::DWORD> sleeps(fake.sleeps().begin() + static_cast<long>(sleeps_before),
                                             fake.sleeps().end());
        ASSERT_FALSE(sleeps.empty());
        EXPECT_EQ(sleeps.front(), 5000u);
        win::DWORD waited = 0;
        for (std::size_t i = 1; i < sleeps.size(); ++i) {
            EXPECT_EQ(sleeps[i], 100u);
            waited += sleeps[i];
        }
        EXPECT_EQ(waited, c.waited_ms);
        const auto names = fake.CallNames();
        const auto pause = std::find(names.begin(), names.end(), "Sleep");
        ASSERT_NE(pause, names.end());
        EXPECT_EQ(std::find(names.begin(), pause, "GetSendBacklog"), pause);
        EXPECT_NE(std::find(pause, names.end(), "GetSendBacklog"), names.end());
        EXPECT_TRUE(fake.CallsOf("recv").empty());  // nothing is read from the printer
        ASSERT_FALSE(recorder.stages.empty());
        EXPECT_EQ(recorder.stages.back(), UploadStage::Delivery);
        if (c.result == 1) {
            EXPECT_EQ(recorder.reports, 0);
        } else {
            EXPECT_EQ(recorder.reports, 1);
            EXPECT_EQ(recorder.not_taken, c.not_taken);
            EXPECT_EQ(recorder.frame_total, 32775u);
            EXPECT_EQ(recorder.connection_failed, c.connection_failed);
        }
        fresh.SetProgressObserver(nullptr);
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
        // The pause begins once the port has sent the last byte.
        const auto names = local.CallNames();
        const auto flush = std::find(names.begin(), names.end(), "FlushFileBuffers");
        ASSERT_NE(flush, names.end());
        EXPECT_EQ(std::count(names.begin(), names.end(), "WriteFile"),
                  std::count(names.begin(), flush, "WriteFile"));
        EXPECT_NE(std::find(flush, names.end(), "Sleep"), names.end());
    }
}

// A line whose output never leaves (the printer holds it back for longer
// than the drain allows) has not delivered the font: no pause, no success.
TEST_F(FrameTransferTest, SerialFontWhoseBytesNeverLeaveTheLineFails) {
    fake.AddFile("/font.fnt", Pattern(300));
    FakePort held;
    held.flush_error = win::ERROR_SEM_TIMEOUT;
    win::HANDLE h = Open("COM1", held);
    EXPECT_EQ(ctrl.TransmitFrameSerial(h, "/font.fnt", 6), 0);
    EXPECT_EQ(fake.Port("COM1").written.size(), 307u);
    EXPECT_TRUE(fake.sleeps().empty());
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
