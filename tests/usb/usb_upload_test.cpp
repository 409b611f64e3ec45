// Whole USB uploads on the real backend: the engine finds the printer through
// the SetupAPI entry points, opens it and sends its frame, while the printer is
// a umockdev USB printer-class device whose node is backed by a
// pseudo-terminal, and a thread of the test plays the printer on the other
// side of that node.
//
// What the node is, seen from the backend: umockdev's isatty() reports a
// 180:N node as no terminal, so the handle is a plain device (as usblp is);
// ioctl() on the node is answered by the test bed, which knows none of the
// terminal calls (FIONREAD, TIOCOUTQ, TIOCEXCL: ENOTTY), so ClearCommError
// counts the input with its poll() fallback, as on a real usblp node; every
// read() and write() on the node is first offered to the test bed (a round
// trip over a socket to its thread), which leaves it to the pseudo-terminal.
// Nothing on the node may translate or echo bytes: the test checks that the
// pseudo-terminal is raw and makes it so where it is not.
//
// Every successful upload ends with the printer's 5-second settle pause, in
// real time; these tests keep to two of them.
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <stop_token>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "engine/fw_upload_ctrl.h"
#include "engine/upload_progress.h"
#include "engine/upload_types.h"
#include "platform/api.h"
#include "platform/backend.h"
#include "platform/posix/posix_backend.h"
#include "tests/support/fd_count.h"
#include "tests/support/temp_dir.h"
#include "tests/usb/usb_testbed.h"
#include "tools/printer-sim/printer_session.h"

namespace kivo {
namespace {

using test::MockUsbDevice;
using test::UsbTestbed;
using Bytes = std::vector<std::uint8_t>;
using Clock = std::chrono::steady_clock;

// This test's own answer mask; the tool gets it from its settings.
constexpr AnswerMask kMask = {0x11, 0x22, 0x33, 0x44, 0x55};
constexpr const char* kNode = "/dev/usb/lp0";

// Kind 3 on USB: the last 32 KiB of the 2 MiB image.
constexpr std::size_t kUsbWindowBegin = 0x1F8000;
constexpr std::size_t kUsbWindowEnd = 0x200000;

// A firmware file: a 2 MiB image and some bytes behind it that belong to no
// window; no two neighbouring 32 KiB windows look alike.
Bytes FirmwareImage() {
    Bytes bytes(kUsbWindowEnd + 0x800);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        bytes[i] = static_cast<std::uint8_t>((i * 7) ^ (i >> 15) ^ (i >> 8));
    }
    return bytes;
}

// A font file whose length is no whole number of 64-byte blocks.
Bytes FontFile() {
    Bytes bytes(20011);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        bytes[i] = static_cast<std::uint8_t>(i * 13 + (i >> 7));
    }
    return bytes;
}

UploadRequest UsbRequest(const std::string& file, DownloadKind kind) {
    UploadRequest request;
    request.pszPortName = "USB";
    request.pszFilePath = file;
    request.nKind = kind;
    return request;
}

// The stages the engine reported, in order.
class StageLog : public UploadProgressObserver {
public:
    void OnStage(UploadStage stage) override { stages.push_back(stage); }
    void OnBytesWritten(std::size_t written, std::size_t total) override {
        last_written = written;
        last_total = total;
    }

    std::vector<UploadStage> stages;
    std::size_t last_written = 0;
    std::size_t last_total = 0;
};

// The printer on the test's side of a pseudo-terminal-backed node: what the
// tool writes to the node is fed to a printer session, and the session's
// replies go back through the node. The descriptor belongs to the test bed;
// it is made non-blocking while the printer runs and given back as it was.
//
// The results may be read once Stop() has returned.
class NodePrinter {
public:
    NodePrinter(int fd, sim::PrinterBehaviour behaviour)
        : fd_(fd),
          flags_(::fcntl(fd, F_GETFL)),
          session_(std::move(behaviour), sim::SimLink::Usb) {
        if (flags_ >= 0) {
            ::fcntl(fd_, F_SETFL, flags_ | O_NONBLOCK);
        }
        thread_ = std::jthread([this](std::stop_token stop) { Run(stop); });
    }
    ~NodePrinter() {
        Stop();
        if (flags_ >= 0) {
            ::fcntl(fd_, F_SETFL, flags_);
        }
    }
    NodePrinter(const NodePrinter&) = delete;
    NodePrinter& operator=(const NodePrinter&) = delete;

    // Takes what is still waiting on the node, then ends the thread.
    void Stop() {
        if (thread_.joinable()) {
            thread_.request_stop();
            thread_.join();
        }
    }

    const std::vector<sim::ReceivedFrame>& frames() const { return frames_; }
    const sim::PrinterSession& session() const { return session_; }
    std::size_t bytes_received() const { return received_; }
    // errno of a failure on the printer's own side; 0 when there was none.
    int error() const { return error_; }

private:
    // Between two looks at the stop request; also the longest a hung-up node
    // (nobody has it open) is left alone.
    static constexpr int kPollMs = 10;

    void Run(const std::stop_token& stop) {
        std::uint8_t buffer[4096];
        std::vector<std::uint8_t> reply;
        for (;;) {
            const bool stopping = stop.stop_requested();
            pollfd p{fd_, POLLIN, 0};
            const int rc = ::poll(&p, 1, stopping ? 0 : kPollMs);
            if (rc < 0) {
                if (errno == EINTR) {
                    continue;
                }
                error_ = errno;
                return;
            }
            if (rc > 0 && (p.revents & POLLIN) != 0) {
                const ssize_t n = ::read(fd_, buffer, sizeof buffer);
                if (n > 0) {
                    received_ += static_cast<std::size_t>(n);
                    reply.clear();
                    session_.Feed(buffer, static_cast<std::size_t>(n), reply);
                    for (auto& frame : session_.TakeFrames()) {
                        frames_.push_back(std::move(frame));
                    }
                    if (!reply.empty() && !Send(reply)) {
                        return;
                    }
                    continue;
                }
                if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
                    continue;
                }
                // EIO: the tool has closed the node.
            }
            if (stopping) {
                return;
            }
            if (rc > 0) {
                // Hung up (nobody has the node open): poll() does not wait
                // then, so wait here until the tool opens it again.
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        }
    }

    bool Send(const std::vector<std::uint8_t>& bytes) {
        std::size_t done = 0;
        const auto deadline = Clock::now() + std::chrono::seconds(2);
        while (done < bytes.size()) {
            const ssize_t n = ::write(fd_, bytes.data() + done, bytes.size() - done);
            if (n > 0) {
                done += static_cast<std::size_t>(n);
                continue;
            }
            if (n < 0 && errno == EINTR) {
                continue;
            }
            if (n < 0 && errno != EAGAIN) {
                error_ = errno;
                return false;
            }
            if (Clock::now() >= deadline) {
                error_ = ETIMEDOUT;
                return false;
            }
            pollfd p{fd_, POLLOUT, 0};
            ::poll(&p, 1, kPollMs);
        }
        return true;
    }

    int fd_;
    int flags_;
    sim::PrinterSession session_;
    std::vector<sim::ReceivedFrame> frames_;
    std::size_t received_ = 0;
    int error_ = 0;
    std::jthread thread_;  // last: runs on the members above
};

class UsbUploadTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(testbed_.Active())
            << "the USB tests must run under umockdev-wrapper (libumockdev-preload)";
        handles_before_ = backend_.OpenHandleCount();
    }

    // Adds the printer and returns the test's end of its node, in raw mode.
    int AddPrinter(const MockUsbDevice& device) {
        if (testbed_.Add(device).empty()) {
            ADD_FAILURE() << testbed_.Error();
            return -1;
        }
        const std::string node = "/dev/usb/" + device.child;
        const int fd = testbed_.StreamFd(node);
        EXPECT_GE(fd, 0) << "no pseudo-terminal behind " << node;
        if (fd >= 0) {
            MakeRaw(fd);
        }
        return fd;
    }

    // A USB printer has no line discipline; the pseudo-terminal standing in
    // for one must not translate, echo or hold back bytes either. Termios
    // calls on the master side act on the terminal itself.
    static void MakeRaw(int master) {
        termios t{};
        ASSERT_EQ(::tcgetattr(master, &t), 0) << errno;
        termios raw = t;
        ::cfmakeraw(&raw);  // also VMIN 1, VTIME 0: a read takes what is there
        if (raw.c_iflag != t.c_iflag || raw.c_oflag != t.c_oflag || raw.c_lflag != t.c_lflag ||
            raw.c_cflag != t.c_cflag || raw.c_cc[VMIN] != t.c_cc[VMIN] ||
            raw.c_cc[VTIME] != t.c_cc[VTIME]) {
            ASSERT_EQ(::tcsetattr(master, TCSANOW, &raw), 0) << errno;
        }
    }

    // Once an upload's controller is gone: no handle of the backend, no
    // descriptor of the process stays open. umockdev's side of the
    // connection it makes for every open of the node is closed by the test
    // bed's own thread, a moment after the node itself.
    void ExpectAllReleased(std::size_t descriptors_before) {
        EXPECT_EQ(backend_.OpenHandleCount(), handles_before_) << "a handle was left open";
        const auto deadline = Clock::now() + std::chrono::seconds(2);
        std::size_t descriptors = test::OpenDescriptorCount();
        while (descriptors != descriptors_before && Clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            descriptors = test::OpenDescriptorCount();
        }
        EXPECT_EQ(descriptors, descriptors_before) << "a descriptor was left open";
    }

    // Nobody has the node open any more: its master side reports a hang-up.
    static void ExpectNodeClosed(int master) {
        pollfd p{master, POLLIN, 0};
        ASSERT_GE(::poll(&p, 1, 0), 0);
        EXPECT_NE(p.revents & POLLHUP, 0) << "the device node is still open";
    }

    static sim::PrinterBehaviour Printer() {
        sim::PrinterBehaviour behaviour;
        behaviour.answer_mask = kMask;
        return behaviour;
    }

    // Runs one upload with a controller of its own and checks
    // what the controller holds while it lives: at most its two events.
    UploadResult RunUpload(const UploadRequest& request, StageLog* log = nullptr) {
        auto ctrl = std::make_unique<CFWUploadCtrl>();
        ctrl->SetAnswerMask(kMask);
        ctrl->SetProgressObserver(log);
        const UploadResult result = ctrl->Upload(request);
        EXPECT_LE(backend_.OpenHandleCount(), handles_before_ + 2)
            << "more than the controller's two events stayed open";
        EXPECT_EQ(ctrl->m_hSetupApi, nullptr) << "the SetupAPI library is still held";
        ctrl.reset();
        return result;
    }

    // A successful upload of `file` as `kind` to the one printer, which must
    // receive exactly `payload`.
    void UploadAndCheck(const std::string& file, DownloadKind kind, const Bytes& payload) {
        const int master = AddPrinter({});
        ASSERT_GE(master, 0);
        const std::size_t descriptors_before = test::OpenDescriptorCount();

        NodePrinter printer(master, Printer());
        StageLog log;
        const auto start = Clock::now();
        const UploadResult result = RunUpload(UsbRequest(file, kind), &log);
        const auto elapsed =
            std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
        printer.Stop();
        RecordProperty("upload_ms", static_cast<int>(elapsed.count()));

        EXPECT_EQ(result, kUploadOk);
        EXPECT_EQ(printer.error(), 0);
        EXPECT_EQ(printer.session().probes(), 1u);
        EXPECT_EQ(printer.session().challenges(), 1u);
        EXPECT_EQ(printer.session().stray_bytes(), 0u);
        EXPECT_FALSE(printer.session().InFrame());
        ASSERT_EQ(printer.frames().size(), 1u);
        const sim::ReceivedFrame& frame = printer.frames()[0];
        EXPECT_EQ(frame.kind, kind);
        EXPECT_TRUE(frame.header_ok);
        EXPECT_TRUE(frame.checksum_ok);
        EXPECT_EQ(frame.length, payload.size());
        EXPECT_TRUE(frame.payload == payload) << "the payload is not the file's expected bytes";

        // Probe 6, challenge 9, header 6, payload, checksum 1: nothing else.
        EXPECT_EQ(printer.bytes_received(), 6u + 9u + 6u + payload.size() + 1u);
        EXPECT_EQ(log.stages,
                  (std::vector<UploadStage>{UploadStage::Open, UploadStage::Probe,
                                            UploadStage::Handshake, UploadStage::Transfer,
                                            UploadStage::SettlePause, UploadStage::Close}));
        EXPECT_EQ(log.last_written, 6u + payload.size() + 1u);
        EXPECT_EQ(log.last_written, log.last_total);
        // The printer's flash settle pause is part of every successful upload.
        EXPECT_GE(elapsed.count(), 5000);

        ExpectNodeClosed(master);
        ExpectAllReleased(descriptors_before);
    }

    UsbTestbed testbed_;  // first: the printer's node goes last
    win::posix::PosixBackend backend_;
    win::ScopedBackend installed_{backend_};
    test::TempDir dir_;
    std::size_t handles_before_ = 0;
};

TEST_F(UsbUploadTest, FirmwareWindowReachesThePrinter) {
    const Bytes image = FirmwareImage();
    const std::string file = dir_.Write("fw.bin", image);
    UploadAndCheck(file, kKindFw3,
                   Bytes(image.begin() + kUsbWindowBegin, image.begin() + kUsbWindowEnd));
}

TEST_F(UsbUploadTest, FontFileReachesThePrinter) {
    const Bytes font = FontFile();
    const std::string file = dir_.Write("font.fnt", font);
    UploadAndCheck(file, kKindFont, font);
}

TEST_F(UsbUploadTest, WrongChallengeAnswerFailsTheHandshake) {
    const std::string file = dir_.Write("fw.bin", FirmwareImage());
    const int master = AddPrinter({});
    ASSERT_GE(master, 0);
    const std::size_t descriptors_before = test::OpenDescriptorCount();

    sim::PrinterBehaviour impostor = Printer();
    impostor.bad_answer = true;
    NodePrinter printer(master, impostor);
    const UploadResult result = RunUpload(UsbRequest(file, kKindFw3));
    printer.Stop();

    EXPECT_EQ(result, kUploadProbeFailed);
    EXPECT_EQ(printer.error(), 0);
    EXPECT_EQ(printer.session().probes(), 1u);
    EXPECT_EQ(printer.session().challenges(), 1u);
    EXPECT_TRUE(printer.frames().empty());
    EXPECT_EQ(printer.bytes_received(), 6u + 9u) << "more than the probe and the challenge";
    ExpectNodeClosed(master);
    ExpectAllReleased(descriptors_before);
}

TEST_F(UsbUploadTest, PrinterOfAnotherVendorIsNotUsed) {
    const std::string file = dir_.Write("fw.bin", FirmwareImage());
    const int master =
        AddPrinter({.vendor = "04b8", .product = "0005", .serial = "L4ZY001234"});
    ASSERT_GE(master, 0);
    const std::size_t descriptors_before = test::OpenDescriptorCount();

    NodePrinter printer(master, Printer());
    const UploadResult result = RunUpload(UsbRequest(file, kKindFw3));
    printer.Stop();

    EXPECT_EQ(result, kUploadOpenFailed);
    EXPECT_EQ(printer.error(), 0);
    EXPECT_EQ(printer.bytes_received(), 0u) << "the other vendor's printer was written to";
    ExpectNodeClosed(master);
    ExpectAllReleased(descriptors_before);
}

TEST_F(UsbUploadTest, USBWithASerialNumberReachesThatPrinterOnly) {
    const Bytes image = FirmwareImage();
    const std::string file = dir_.Write("fw.bin", image);
    const int first = AddPrinter({.port = "1-1", .serial = "KIVOSNA", .child = "lp0"});
    const int second = AddPrinter({.port = "1-2", .serial = "KIVOSNB", .child = "lp1"});
    ASSERT_GE(first, 0);
    ASSERT_GE(second, 0);
    const struct {
        const char* port;
        UploadResult result;
        std::size_t frames_first;
        std::size_t frames_second;
    } cases[] = {
        {"USB:KIVOSNB", kUploadOk, 0, 1},
        {"USB:kivosna", kUploadOk, 1, 0},  // serial numbers are compared without case
        {"USB:KIVOSNC", kUploadOpenFailed, 0, 0},
        {"USB", kUploadOk, 1, 0},  // the first one found
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.port);
        NodePrinter a(first, Printer());
        NodePrinter b(second, Printer());
        UploadRequest request = UsbRequest(file, kKindFw3);
        request.pszPortName = c.port;
        EXPECT_EQ(RunUpload(request), c.result);
        a.Stop();
        b.Stop();
        EXPECT_EQ(a.frames().size(), c.frames_first);
        EXPECT_EQ(b.frames().size(), c.frames_second);
        if (c.result != kUploadOk) {
            EXPECT_EQ(a.bytes_received() + b.bytes_received(), 0u) << "a printer of another serial number was written to";
        }
    }
}

TEST_F(UsbUploadTest, NoPrinterAtAll) {
    const std::string file = dir_.Write("fw.bin", FirmwareImage());
    const std::size_t descriptors_before = test::OpenDescriptorCount();

    EXPECT_EQ(RunUpload(UsbRequest(file, kKindFw3)), kUploadOpenFailed);
    ExpectAllReleased(descriptors_before);
}

}  // namespace
}  // namespace kivo
