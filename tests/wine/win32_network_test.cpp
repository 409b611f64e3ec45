// The Windows backend's sockets: a whole upload to the printer simulator, and
// the send backlog against a far end that reads, does not read, or resets.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/fw_upload_ctrl.h"
#include "engine/upload_progress.h"
#include "platform/api.h"
#include "platform/async_socket.h"
#include "protocol/image_window.h"
#include "tests/wine/loopback_listener.h"
#include "tests/wine/win32_world.h"

namespace {

using namespace win;

constexpr char kListenerAddress[] = "127.0.23.2";
constexpr std::uint16_t kListenerPort = 9100;

TEST(Win32NetworkTest, TheEngineUploadsAFirmwareWindowToThePrinter) {
    const std::vector<std::uint8_t> image = kivo::test::Pattern(kivo::protocol::kImageSize);
    const std::string file = kivo::test::WriteTempFile("kivo-win32-image.bin", image);
    // The program starts the sockets support, as the window does; the
    // engine does not.
    ASSERT_EQ(WSAStartup(MAKEWORD(1, 1)), 0);
    kivo::CFWUploadCtrl ctrl;
    ctrl.SetAnswerMask(kivo::test::WorldAnswerMask());
    kivo::UploadRequest request;
    request.pszPortName = kivo::test::WorldSetting("KIVO_TEST_ADDRESS");
    request.pszFilePath = file;
    request.nKind = kivo::kKindFlash2;
    ASSERT_EQ(ctrl.Upload(request), kivo::kUploadOk);

    const std::size_t offset =
        kivo::protocol::ImageWindowOffset(kivo::kKindFlash2, kivo::FrameLink::Network);
    const std::size_t length = kivo::protocol::FixedPayloadLength(kivo::kKindFlash2);
    const std::vector<std::uint8_t> window(image.begin() + static_cast<long>(offset),
                                           image.begin() + static_cast<long>(offset + length));
    EXPECT_EQ(kivo::test::StoredPayload(kivo::kKindFlash2), window);
}

// What the engine says of a frame the printer did not take.
struct NotTaken : kivo::UploadProgressObserver {
    void OnStage(kivo::UploadStage) override {}
    void OnBytesWritten(std::size_t, std::size_t) override {}
    void OnFrameNotTaken(std::size_t notTaken, std::size_t total, bool connectionFailed) override {
        calls += 1;
        bytes = notTaken;
        frame = total;
        failed = connectionFailed;
    }
    int calls = 0;
    std::size_t bytes = 0;
    std::size_t frame = 0;
    bool failed = false;
};

// The printer (printer-sim --reset-at with a small window, see
// CMakeLists.txt) closes its side with 64 KiB of the frame still to come and
// then resets the connection, with bytes it never acknowledged: the backlog
// fails with the reset, and the upload with it.
TEST(Win32NetworkTest, APrinterThatResetsMidFrameFailsTheUpload) {
    const std::string file =
        kivo::test::WriteTempFile("kivo-win32-reset.bin", kivo::test::Pattern(kivo::protocol::kImageSize));
    ASSERT_EQ(WSAStartup(MAKEWORD(1, 1)), 0);
    kivo::CFWUploadCtrl ctrl;
    ctrl.SetAnswerMask(kivo::test::WorldAnswerMask());
    NotTaken observer;
    ctrl.SetProgressObserver(&observer);
    kivo::UploadRequest request;
    request.pszPortName = kivo::test::WorldSetting("KIVO_TEST_ADDRESS");
    request.pszFilePath = file;
    request.nKind = kivo::kKindFlash2;
    EXPECT_EQ(ctrl.Upload(request), kivo::kUploadTransferFailed);
    ctrl.SetProgressObserver(nullptr);
    EXPECT_TRUE(kivo::test::StoredPayload(kivo::kKindFlash2).empty());
    // The reset comes while the last blocks are still being handed over, or
    // in the wait for the acknowledgements after them (which of the two
    // depends on how fast the printer read); the wait, if reached, says the
    // connection failed with bytes not taken.
    EXPECT_LE(observer.calls, 1);
    if (observer.calls == 1) {
        EXPECT_TRUE(observer.failed);
        EXPECT_GT(observer.bytes, 0u);
        EXPECT_LE(observer.bytes, observer.frame);
    }
}

// A connected socket of ours to the listener, with its far end accepted.
struct Connection {
    kivo::test::LoopbackListener listener{kListenerAddress, kListenerPort};
    CAsyncSocket socket;

    bool Open() {
        if (!listener.listening() || WSAStartup(MAKEWORD(2, 2)) != 0 || !socket.Create()) {
            return false;
        }
        socket.Connect(kListenerAddress, kListenerPort);
        return listener.Accept();
    }

    // Sends the whole block, trying again while the connection comes up.
    bool SendAll(const std::vector<char>& block) {
        std::size_t sent = 0;
        for (int attempt = 0; attempt < 500 && sent < block.size(); ++attempt) {
            const int n = socket.Send(block.data() + sent, static_cast<int>(block.size() - sent));
            if (n > 0) {
                sent += static_cast<std::size_t>(n);
            } else {
                Sleep(2);
            }
        }
        return sent == block.size();
    }

    DWORD Backlog(BOOL* ok) {
        DWORD backlog = 0;
        *ok = socket.GetSendBacklog(backlog);
        return backlog;
    }
};

TEST(Win32NetworkTest, TheBacklogIsWhatTheFarEndHasNotTaken) {
    Connection c;
    ASSERT_TRUE(c.Open()) << c.listener.error() << " " << GetLastError();
    const std::vector<char> block(200000, 'x');
    ASSERT_TRUE(c.SendAll(block));

    // Unread: most of the block is still unacknowledged (the far end's
    // small receive buffer holds only a little of it).
    BOOL ok = FALSE;
    const DWORD unread = c.Backlog(&ok);
    ASSERT_TRUE(ok) << GetLastError();
    EXPECT_GT(unread, 100000u);
    EXPECT_LE(unread, block.size());

    // Read: nothing is left, within a bounded wait for the last
    // acknowledgement.
    ASSERT_EQ(c.listener.Read(block.size()), block.size());
    DWORD left = unread;
    for (int i = 0; i < 200 && left != 0; ++i) {
        Sleep(5);
        left = c.Backlog(&ok);
        ASSERT_TRUE(ok) << GetLastError();
    }
    EXPECT_EQ(left, 0u);
}

TEST(Win32NetworkTest, AResetFailsTheBacklogWithConnReset) {
    Connection c;
    ASSERT_TRUE(c.Open()) << c.listener.error() << " " << GetLastError();
    ASSERT_TRUE(c.SendAll(std::vector<char>(100000, 'y')));
    c.listener.Reset();
    BOOL ok = TRUE;
    for (int i = 0; i < 200 && ok; ++i) {
        Sleep(5);
        c.Backlog(&ok);
    }
    EXPECT_FALSE(ok);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(WSAECONNRESET));
    // A failed connection stays failed.
    c.Backlog(&ok);
    EXPECT_FALSE(ok);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(WSAECONNRESET));
}

}  // namespace
