// Upload on every link against the fake platform and a fake printer: the
// result of each stage's failure, and everything opened is released.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "engine/download_frame.h"
#include "engine/fw_upload_ctrl.h"
#include "platform/api.h"
#include "protocol/frame_header.h"
#include "tests/fake/fake_backend.h"
#include "tests/fake/fake_printer.h"

namespace kivo {
namespace {

using protocol::FrameHeaderLength;
using Bytes = std::vector<std::uint8_t>;
using test::FakeBackend;
using test::FakePort;
using test::FakePrinter;

// World gives the controller this mask and Behaviour() gives it to the printers, so both sides of
// the handshake work from the same bytes.
const AnswerMask kMask = {0x10, 0x20, 0x30, 0x40, 0x50};  // these tests' own
// The interface path as device enumeration reports it. The upload opens this path first, but the
// printer is attached one level below, at this path plus "\USB0/4".
const std::string kUsbPath = "\\\\?\\usb#vid_0525&pid_a700#S1#{28d78fad-5a12-11d1-ae5b-0000f803a8c2}";

sim::PrinterBehaviour Behaviour() {
    sim::PrinterBehaviour b;
    b.answer_mask = kMask;
    return b;
}

// The first term alone repeats every 256 bytes, since 31 * 256 is a multiple of 256. The second
// changes every 512 bytes, so blocks from different places in the file differ: byte 0 is 0, byte 1
// is 31, and byte 512 is 0 ^ 1 = 1. The whole pattern repeats only after 512 * 256 = 131072 bytes.
Bytes Pattern(std::size_t n) {
    Bytes b(n);
    for (std::size_t i = 0; i < n; ++i) {
        b[i] = static_cast<std::uint8_t>((i * 31) ^ (i >> 9));
    }
    return b;
}

// The serial settings are filled in for every link, so cases differ only in port, kind and file.
// The default file is one that World adds.
UploadRequest Request(const std::string& port, DownloadKind kind, const std::string& file = "/fw.bin") {
    UploadRequest r;
    r.pszPortName = port;
    r.nBaudCode = 8;
    r.nDataBits = 8;
    r.nParity = 0;
    r.nStopBits = 1;
    r.nFlowControl = 1;
    r.pszFilePath = file;
    r.nKind = kind;
    return r;
}

// Everything an upload opened is closed again: the controller keeps only its
// socket object, its two events and (after a half-failed load) the library.
void ExpectReleased(FakeBackend& fake) {
    // open_handles() counts events and libraries as well, so both are taken off before the rest is
    // compared with zero.
    EXPECT_EQ(fake.open_handles() - fake.open_events() - fake.loaded_libraries(), 0u);
    // Stricter than the sum above: a half-failed load, which keeps its library, would fail here.
    // Tests that provoke one must count for themselves.
    EXPECT_EQ(fake.loaded_libraries(), 0u);
    EXPECT_EQ(fake.open_device_sets(), 0u);
    for (const auto& s : fake.sockets()) {
        EXPECT_TRUE(s.closed);
    }
}

// One world: a file, and a printer behind each link.
struct World {
    // The order of these members matters. They are built from top to bottom, so the fake is
    // already the current backend when the controller is constructed, and they are destroyed in
    // reverse, so the controller is gone before the scope ends and the fake dies.
    FakeBackend fake;
    win::ScopedBackend scope{fake};
    CFWUploadCtrl ctrl;
    FakePrinter serial{Behaviour(), sim::SimLink::Serial};
    FakePrinter parallel{Behaviour(), sim::SimLink::Parallel};
    FakePrinter usb{Behaviour(), sim::SimLink::Usb};
    FakePrinter network{Behaviour(), sim::SimLink::Network};

    // These initialisers replace the defaults written at the members, so one argument sets the
    // behaviour of all four printers.
    explicit World(sim::PrinterBehaviour b = Behaviour())
        : serial(b, sim::SimLink::Serial),
          parallel(b, sim::SimLink::Parallel),
          usb(b, sim::SimLink::Usb),
          network(b, sim::SimLink::Network) {
        ctrl.SetAnswerMask(kMask);
        // Far more than one frame takes: the progress test sees 262151 bytes for a whole kind 2
        // frame, out of a file of 2097152.
        fake.AddFile("/fw.bin", Pattern(2 * 1024 * 1024));
        fake.AddFile("/font.fnt", Pattern(5000));
        serial.AttachTo(fake.AddPort("COM3"));
        serial.AttachTo(fake.AddPort("\\\\.\\COM10"));
        parallel.AttachTo(fake.AddPort("LPT2"));
        fake.usb_interfaces.push_back({kUsbPath});
        // The bare interface path must open too, although no printer answers on it. The device
        // below it is the one that takes the data.
        fake.AddPort(kUsbPath);
        usb.AttachTo(fake.AddPort(kUsbPath + "\\USB0/4"));
        // The upload makes its sockets itself, so there is none to attach to yet. Whatever is set
        // on the template, here or in a test, must be set before Upload.
        network.AttachTo(fake.socket_template);
    }
};

TEST(UploadTest, EveryLinkDeliversTheFrameAndReleasesEverything) {
    const struct {
        std::string port;
        FrameLink link;
        DownloadKind kind;
    } cases[] = {
        {"COM3", FrameLink::Serial, 1},   {"COM10", FrameLink::Serial, 6},
        {"LPT2", FrameLink::Parallel, 3}, {"USB", FrameLink::Usb, 3},
        {"10.1.2.3", FrameLink::Network, 7}, {"COM3", FrameLink::Serial, 5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.port + " kind " + std::to_string(c.kind));
        // A new world for each case, so the frame count and the open handles below belong to this
        // upload alone.
        World w;
        const std::string file = c.kind == 6 ? "/font.fnt" : "/fw.bin";
        EXPECT_EQ(w.ctrl.Upload(Request(c.port, c.kind, file)), kUploadOk);
        EXPECT_EQ(w.ctrl.GetLastFailure(), kFailNone);
        EXPECT_EQ(w.ctrl.GetLastSocketError(), 0);
        const FakePrinter& printer = c.link == FrameLink::Serial     ? w.serial
                                     : c.link == FrameLink::Parallel ? w.parallel
                                     : c.link == FrameLink::Usb      ? w.usb
                                                                     : w.network;
        // ASSERT rather than EXPECT, because the next line reads frames()[0], which must not
        // happen on an empty list.
        ASSERT_EQ(printer.frames().size(), 1u);
        const sim::ReceivedFrame& got = printer.frames()[0];
        EXPECT_EQ(got.kind, c.kind);
        EXPECT_TRUE(got.header_ok);
        EXPECT_TRUE(got.checksum_ok);
        DownloadFrame expected;
        // Builds the frame a second time from the same file, for the same kind and link. This
        // needs the world's scope still in place, as the file exists only in the fake.
        ASSERT_EQ(BuildFrame(file.c_str(), c.kind, c.link, expected), 1);
        const std::size_t header = FrameHeaderLength(c.kind);
        EXPECT_TRUE(std::equal(got.payload.begin(), got.payload.end(), expected.data() + header));
        // A frame is the header, the payload and one closing byte, so the payload is the length
        // less the header and 1.
        EXPECT_EQ(got.payload.size(), expected.length - header - 1);
        ExpectReleased(w.fake);
    }
}

TEST(UploadTest, EachStageFailureGivesItsResultAndClosesWhatWasOpened) {
    const struct {
        const char* name;
        std::string port;
        // Runs on a finished World just before the upload, so it can take away or replace what the
        // constructor set up.
        std::function<void(World&)> arrange;
        UploadResult result;
        UploadFailure failure;  // why, as the controller tells it afterwards
    } cases[] = {
        {"serial port missing", "COM4", [](World&) {}, kUploadOpenFailed, kFailPortOpen},
        {"serial port busy", "COM3",
         [](World&) {  // another program holds it
             // The handle is dropped on purpose and stays open, which keeps the port busy. It is
             // counted in handles_before, so the check for leaks allows it.
             win::CreateFileA("COM3", 0, 0, nullptr, win::OPEN_EXISTING, 0, nullptr);
         },
         kUploadOpenFailed, kFailPortOpen},
        {"serial settings refused", "COM3", [](World& w) { w.fake.Port("COM3").refuse_comm_state = true; },
         kUploadSettingsRefused, kFailSettingsRefused},
        {"serial probe unanswered", "COM3", [](World& w) { w.fake.Port("COM3").on_write = nullptr; },
         kUploadProbeFailed, kFailProbeUnanswered},
        {"serial handshake wrong", "COM3",
         [](World& w) {
             sim::PrinterBehaviour b = Behaviour();
             b.bad_answer = true;
             // Attaches a second printer in place of the one from World, so this port now answers
             // with the changed behaviour.
             FakePrinter(b, sim::SimLink::Serial).AttachTo(w.fake.Port("COM3"));
         },
         kUploadProbeFailed, kFailChallengeWrong},
        {"serial frame refused", "COM3",
         [](World& w) {
             sim::PrinterBehaviour b = Behaviour();
             b.nak = true;
             FakePrinter(b, sim::SimLink::Serial).AttachTo(w.fake.Port("COM3"));
         },
         kUploadTransferFailed, kFailFrameRefused},
        {"parallel port missing", "LPT1", [](World&) {}, kUploadOpenFailed, kFailPortOpen},
        {"parallel handshake wrong: -4 on this link", "LPT2",
         [](World& w) {
             sim::PrinterBehaviour b = Behaviour();
             b.bad_answer = true;
             FakePrinter(b, sim::SimLink::Parallel).AttachTo(w.fake.Port("LPT2"));
         },
         kUploadTransferFailed, kFailChallengeWrong},
        {"parallel silent printer passes the probe in overlapped mode, fails the handshake", "LPT2",
         [](World& w) { w.fake.Port("LPT2").on_write = nullptr; }, kUploadTransferFailed, kFailChallengeUnanswered},
        {"parallel silent printer fails the probe in plain mode", "LPT2",
         [](World& w) {
             // Reports Windows 9x, which puts the parallel link in plain mode. There silence is
             // noticed at the probe already, whereas in the case before it comes out only at the
             // challenge.
             w.fake.version_platform = win::VER_PLATFORM_WIN32_WINDOWS;
             w.fake.Port("LPT2").on_write = nullptr;
         },
         kUploadProbeFailed, kFailProbeUnanswered},
        {"parallel transfer fails", "LPT2",
         [](World& w) {
             // Lets the 6-byte probe, the 9-byte challenge and 3072 bytes of the frame through,
             // 3087 in all, so the write error strikes in the middle of the frame and not during
             // the handshake.
             w.fake.Port("LPT2").write_limit = 6 + 9 + 1024 * 3;
             w.fake.Port("LPT2").write_error = win::ERROR_GEN_FAILURE;
         },
         kUploadTransferFailed, kFailTransfer},
        {"no SetupAPI", "USB", [](World& w) { w.fake.setupapi_present = false; }, kUploadOpenFailed, kFailPortOpen},
        {"SetupAPI without an entry point", "USB",
         [](World& w) { w.fake.setupapi_missing_entry = "SetupDiDestroyDeviceInfoList"; },
         kUploadOpenFailed, kFailPortOpen},
        {"no USB printer", "USB", [](World& w) { w.fake.usb_interfaces.clear(); }, kUploadOpenFailed, kFailPortOpen},
        {"USB handshake wrong", "USB",
         [](World& w) {
             sim::PrinterBehaviour b = Behaviour();
             b.bad_answer = true;
             FakePrinter(b, sim::SimLink::Usb).AttachTo(w.fake.Port(kUsbPath + "\\USB0/4"));
         },
         kUploadProbeFailed, kFailChallengeWrong},
        {"USB transfer fails", "USB",
         [](World& w) {
             FakePort& device = w.fake.Port(kUsbPath + "\\USB0/4");
             // Past the 15 bytes of probe and challenge, so the handshake succeeds and the frame
             // is what fails.
             device.write_limit = 200;
             device.write_error = win::ERROR_GEN_FAILURE;
         },
         kUploadTransferFailed, kFailTransfer},
        {"connection refused", "10.1.2.3",
         [](World& w) {
             // Each attempt to send takes one entry, and 13 failures cover all attempts at the
             // probe. The result is the same for every socket error in these cases; only
             // send_error decides the reason: refused and unreachable have their own, while a
             // timeout counts as no connection.
             w.fake.socket_template.send_results = std::deque<int>(13, -1);
             w.fake.socket_template.send_error = win::WSAECONNREFUSED;
         },
         kUploadProbeFailed, kFailConnectionRefused},
        {"host unreachable", "10.1.2.3",
         [](World& w) {
             w.fake.socket_template.send_results = std::deque<int>(13, -1);
             w.fake.socket_template.send_error = win::WSAEHOSTUNREACH;
         },
         kUploadProbeFailed, kFailUnreachable},
        {"network unreachable", "10.1.2.3",
         [](World& w) {
             w.fake.socket_template.send_results = std::deque<int>(13, -1);
             w.fake.socket_template.send_error = win::WSAENETUNREACH;
         },
         kUploadProbeFailed, kFailUnreachable},
        {"connection timed out", "10.1.2.3",
         [](World& w) {
             w.fake.socket_template.send_results = std::deque<int>(13, -1);
             w.fake.socket_template.send_error = win::WSAETIMEDOUT;
         },
         kUploadProbeFailed, kFailNoConnection},
        {"network printer does not take the frame", "10.1.2.3",
         [](World& w) { w.fake.socket_template.backlog = {{500, win::WSAECONNRESET}}; },
         kUploadTransferFailed, kFailFrameNotTaken},
        {"file gone before the frame", "COM3", [](World& w) { w.fake.RemoveFile("/fw.bin"); },
         kUploadTransferFailed, kFailFrameNotBuilt},
        {"socket cannot be made", "10.1.2.3", [](World& w) { w.fake.socket_create_fails = true; },
         kUploadOpenFailed, kFailPortOpen},
        {"nobody at the address", "10.1.2.3",
         [](World& w) { w.fake.socket_template.send_results = std::deque<int>(13, -1); },
         kUploadProbeFailed, kFailNoConnection},
        {"network printer silent", "10.1.2.3",
         [](World& w) {
             sim::PrinterBehaviour b = Behaviour();
             b.silent = true;
             FakePrinter(b, sim::SimLink::Network).AttachTo(w.fake.socket_template);
         },
         kUploadProbeFailed, kFailProbeUnanswered},
        {"network handshake wrong", "10.1.2.3",
         [](World& w) {
             sim::PrinterBehaviour b = Behaviour();
             b.bad_answer = true;
             FakePrinter(b, sim::SimLink::Network).AttachTo(w.fake.socket_template);
         },
         kUploadProbeFailed, kFailChallengeWrong},
        {"network connection breaks in the frame", "10.1.2.3",
         [](World& w) {
             // probe, challenge, then 10 blocks; then every attempt is refused
             std::deque<int> results(12, 64);
             results.insert(results.end(), 13, -1);
             w.fake.socket_template.send_results = results;
         },
         kUploadTransferFailed, kFailTransfer},
        {"lower-case usb is a network address", "usb",  // no address: the connection never starts
         [](World& w) { w.fake.socket_template.send_results = std::deque<int>(13, -1); },
         kUploadProbeFailed, kFailProbeNotSent},
        {"empty port name is a network address", "",
         [](World& w) { w.fake.socket_template.on_send = nullptr; }, kUploadProbeFailed, kFailProbeUnanswered},
        {"two letters are a network address", "CO",
         [](World& w) { w.fake.socket_template.on_send = nullptr; }, kUploadProbeFailed, kFailProbeUnanswered},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        World w;
        c.arrange(w);
        // Taken after arrange, so that a handle the case itself opened is not mistaken for a leak.
        const std::size_t handles_before = w.fake.open_handles();
        EXPECT_EQ(w.ctrl.Upload(Request(c.port, 1)), c.result);
        EXPECT_EQ(w.ctrl.GetLastFailure(), c.failure);
        // Nothing the upload opened stays open (a handle the test holds stays).
        // A library loaded without all its entry points stays held until the
        // next USB upload.
        const std::size_t held = w.fake.setupapi_missing_entry.empty() ? 0 : 1;
        EXPECT_LE(w.fake.open_handles() - w.fake.open_events() - held, handles_before);
        // An exact count, unlike the handle check above: 1 after a load that lacked an entry
        // point, otherwise 0.
        EXPECT_EQ(w.fake.loaded_libraries(), held);
        EXPECT_EQ(w.fake.open_device_sets(), 0u);
        for (const auto& s : w.fake.sockets()) {
            EXPECT_TRUE(s.closed);
        }
    }
}

TEST(UploadTest, LinkIsChosenByTheFirstThreeLetters) {
    const struct {
        std::string port;
        std::string opened;  // what CreateFileA or connect saw first
    } cases[] = {
        {"COM10", "\\\\.\\COM10"}, {"COM3", "COM3"},      {"COMX", "COMX"}, {"LPT2", "LPT2"},
        {"LPT9", "LPT9"},          {"USB", kUsbPath},     {"USBX", kUsbPath},
        {"10.1.2.3", "10.1.2.3"},  {"usb", ""},          {"TCPIP", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.port);
        World w;
        // The result is ignored. COMX and LPT9 have no port in World and fail to open, but the
        // fake records the attempt, and the name tried is all this test needs.
        w.ctrl.Upload(Request(c.port, 2));
        const auto opens = w.fake.CallsOf("CreateFileA");
        const auto connects = w.fake.CallsOf("connect");
        const std::string first = !opens.empty() && opens[0].name != "/fw.bin"
                                      ? opens[0].name
                                      : (!connects.empty() ? connects[0].name : "");
        EXPECT_EQ(first, c.opened);
    }
}

TEST(UploadTest, EveryNetworkUploadUsesANewSocketObjectAndClosesIt) {
    World w;
    // Kept for comparing only and not to be dereferenced, since the next upload replaces the
    // object. The comparison also relies on the new socket being made before the old one is freed;
    // otherwise the allocator could hand out the same address again.
    const CNotifySocket* first = w.ctrl.m_pSocket.get();
    ASSERT_EQ(w.ctrl.Upload(Request("10.1.2.3", 3)), kUploadOk);
    const CNotifySocket* second = w.ctrl.m_pSocket.get();
    EXPECT_NE(second, first);
    ASSERT_EQ(w.ctrl.Upload(Request("10.1.2.3", 3)), kUploadOk);
    EXPECT_NE(w.ctrl.m_pSocket.get(), second);
    ASSERT_EQ(w.fake.sockets().size(), 2u);
    for (const auto& s : w.fake.sockets()) {
        EXPECT_TRUE(s.closed);
        EXPECT_EQ(s.port, 9100);
        EXPECT_EQ(s.events, 63);
    }
    // Both sockets came from the one template, so one printer object collected both frames.
    EXPECT_EQ(w.network.frames().size(), 2u);
}

TEST(UploadTest, AHalfFailedLoadIsReleasedByTheNextUsbUpload) {
    World w;
    w.fake.setupapi_missing_entry = "SetupDiGetClassDevsA";
    EXPECT_EQ(w.ctrl.Upload(Request("USB", 4)), kUploadOpenFailed);
    EXPECT_EQ(w.fake.loaded_libraries(), 1u);  // held until the next USB upload
    // With the entry point back, the second upload can load the library fully and also let go of
    // the one left over.
    w.fake.setupapi_missing_entry.clear();
    EXPECT_EQ(w.ctrl.Upload(Request("USB", 4)), kUploadOk);
    EXPECT_EQ(w.fake.loaded_libraries(), 0u);
    const auto names = w.fake.CallNames();
    // One call frees the library held since the failed upload, the other the library this upload
    // loaded for itself.
    EXPECT_EQ(std::count(names.begin(), names.end(), "FreeLibrary"), 2);
}

TEST(UploadTest, ProgressObserverSeesTheStagesInOrder) {
    struct Recorder : UploadProgressObserver {
        std::vector<UploadStage> stages;
        std::size_t last = 0;
        std::size_t total = 0;
        void OnStage(UploadStage s) override { stages.push_back(s); }
        void OnBytesWritten(std::size_t w, std::size_t t) override {
            // Progress may repeat a value but must not go backwards.
            EXPECT_GE(w, last);
            last = w;
            total = t;
        }
    };
    World w;
    Recorder r;
    w.ctrl.SetProgressObserver(&r);
    ASSERT_EQ(w.ctrl.Upload(Request("COM3", 2)), kUploadOk);
    using S = UploadStage;
    EXPECT_EQ(r.stages, (std::vector<S>{S::Open, S::Probe, S::Handshake, S::Transfer,
                                        S::Acknowledgement, S::SettlePause, S::Close}));
    // The last report must reach the total. Both count the bytes of the frame, not of the 2 MiB
    // file.
    EXPECT_EQ(r.last, 262151u);
    EXPECT_EQ(r.total, 262151u);

    // A separate recorder, so that stages and byte counts of the successful upload do not mix with
    // those of the failing one.
    Recorder failed;
    w.ctrl.SetProgressObserver(&failed);
    w.fake.Port("LPT2").on_write = nullptr;
    EXPECT_EQ(w.ctrl.Upload(Request("LPT2", 2)), kUploadTransferFailed);
    // The silent parallel printer gets past the probe in overlapped mode and fails the handshake.
    // The transfer stages are skipped, but Close is still reported.
    EXPECT_EQ(failed.stages, (std::vector<S>{S::Open, S::Probe, S::Handshake, S::Close}));
}

// The file checks refuse an empty file before the upload; one emptied after
// its check is refused when the frame is built: the transfer fails (-4) and
// the printer sees the probe and the challenge, nothing more.
TEST(UploadTest, FirmwareFileEmptiedAfterItsCheckFailsTheTransferOnEveryLink) {
    const struct {
        std::string port;
        DownloadKind kind;
    } cases[] = {
        {"COM3", 1}, {"LPT2", 2}, {"USB", 3}, {"10.1.2.3", 4}, {"COM3", 5}, {"LPT2", 7}, {"10.1.2.3", 7},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.port + " kind " + std::to_string(c.kind));
        World w;
        // Replaces the file World added with an empty one, so the path still exists and only its
        // content is gone.
        w.fake.AddFile("/fw.bin", {});
        EXPECT_EQ(w.ctrl.Upload(Request(c.port, c.kind)), kUploadTransferFailed);
        std::size_t frames = 0;
        std::size_t challenges = 0;
        // Sums over all four printers, so the check needs no choice of link and would also notice
        // traffic on a wrong one. One challenge proves that the handshake took place before the
        // frame was refused.
        for (const FakePrinter* p : {&w.serial, &w.parallel, &w.usb, &w.network}) {
            frames += p->frames().size();
            challenges += p->session().challenges();
        }
        EXPECT_EQ(frames, 0u);
        EXPECT_EQ(challenges, 1u);
        // The raw bytes are kept by the port or socket, not by the printer, so the place to look
        // depends on the link. For the network it is the socket the upload made last.
        const Bytes* written = c.port == "COM3"   ? &w.fake.Port("COM3").written
                               : c.port == "LPT2" ? &w.fake.Port("LPT2").written
                               : c.port == "USB"  ? &w.fake.Port(kUsbPath + "\\USB0/4").written
                                                  : &w.fake.sockets().back().sent;
        // 6 bytes of probe and 9 of challenge, 15 in all. A single byte of a frame would break the
        // equality.
        EXPECT_EQ(written->size(), 6u + 9u) << "more than the probe and the challenge";
        ExpectReleased(w.fake);
    }
}

TEST(UploadTest, UnreadableFileFailsTheTransferAfterTheHandshake) {
    World w;
    // The path was never added to the fake. Upload does not look at the file before it opens the
    // link, so the printer still receives its one challenge.
    EXPECT_EQ(w.ctrl.Upload(Request("10.1.2.3", 1, "/missing.bin")), kUploadTransferFailed);
    EXPECT_TRUE(w.network.frames().empty());
    EXPECT_EQ(w.network.session().challenges(), 1u);
}

}  // namespace
}  // namespace kivo
