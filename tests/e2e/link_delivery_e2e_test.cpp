// kivo-cli against a printer-sim that behaves like a real printer on a slow
// or failing link: an upload counts as done only when the printer has every
// byte of the frame. A network printer with a small window that stops
// reading near the frame's end for a while still gets the whole frame; one
// that closes and resets the connection with bytes unread is a failure that
// says how many bytes it did not take; a serial line paced at its speed
// answers a firmware frame only after its last byte, and a font's pause
// begins only after the line has carried the last byte.
// Each test has its own loopback address or line, so they run in parallel.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "tests/support/upload_world.h"

namespace kivo {
namespace {

using test::Bytes;
using test::FirstDifference;
using test::Pattern;
using test::SimProcess;
using test::Window;

const std::string kCli = KIVO_CLI_PATH;
const std::string kSim = PRINTER_SIM_PATH;

// Kind 1 over the network: its window of the image and its frame (6 bytes
// of header, the payload, the checksum).
constexpr std::size_t kKind1Offset = 0x180000;
constexpr std::size_t kKind1Length = 0x30000;
// Kind 3 over a serial line.
constexpr std::size_t kKind3SerialOffset = 0x1F0000;
constexpr std::size_t kKind3Length = 0x8000;
constexpr std::size_t kShortHeader = 6;
// The tool's pauses after a frame, in ms.
constexpr std::int64_t kSettlePauseMs = 5000;
constexpr std::int64_t kFontPauseMs = 2000;
// Room for the granularity of sleeps and clocks in lower bounds.
constexpr std::int64_t kToleranceMs = 100;

std::int64_t MonotonicUs() {
    return std::chrono::duration_cast<std::chrono::microseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Milliseconds a line of `baud` bit/s takes for `bytes` bytes of 10 bits.
std::int64_t LineMs(std::size_t bytes, int baud) {
    return static_cast<std::int64_t>(bytes) * 10 * 1000 / baud;
}

class LinkDeliveryE2ETest : public ::testing::Test, protected test::UploadWorld {
protected:
    LinkDeliveryE2ETest() : UploadWorld(kCli, kSim) {}

    Bytes image = Pattern(2 * 1024 * 1024, 21);
    std::string image_path = dir.Write("firmware.BIN", image);

    std::unique_ptr<SimProcess> StartSim(std::vector<std::string> args) {
        auto sim = UploadWorld::StartSim(std::move(args));
        EXPECT_TRUE(sim->ready()) << "printer-sim did not start";
        return sim;
    }

    // The one frame the printer kept whole, after waiting up to timeout_ms
    // for it: a printer may still be reading what the network already
    // acknowledged when the tool ends.
    void ExpectOneCompleteFrame(int kind, const Bytes& want, int timeout_ms,
                                test::StoredFrameLine* frame = nullptr) {
        const auto lines = WaitForFrameLines(1, timeout_ms);
        ASSERT_EQ(lines.size(), 1u) << SimOutput();
        ASSERT_TRUE(lines[0].complete) << "the printer got " << lines[0].received << " bytes\n"
                                       << SimOutput();
        EXPECT_EQ(lines[0].kind, kind);
        EXPECT_EQ(FirstDifference(Stored(1, kind), want), "");
        if (frame != nullptr) {
            *frame = lines[0];
        }
    }

    void ExpectOneLogLine(const std::string& file) {
        const auto lines = test::ReadLines(log);
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0].rfind(file + " ", 0), 0u) << lines[0];
    }
};

TEST_F(LinkDeliveryE2ETest, NetworkPrinterThatStallsNearTheEndStillGetsTheWholeFrame) {
    // A 4 KiB window, and with 40,960 bytes of the frame to come the printer
    // stops reading for 10 s: longer than the tool's settle pause, so the
    // tool has to wait for the printer to take the rest before it closes.
    auto sim = StartSim({"--tcp", "127.0.0.51", "--rcvbuf", "4096", "--stall-at", "40960:10000"});
    const auto r = Upload("127.0.0.51", 1, image_path);
    EXPECT_EQ(r.exit_status, 0) << r.err;
    EXPECT_NE(SimOutput().find("stops reading with 40960 bytes"), std::string::npos) << SimOutput();
    ASSERT_NO_FATAL_FAILURE(ExpectOneCompleteFrame(1, Window(image, kKind1Offset, kKind1Length), 5000));
    ExpectOneLogLine(image_path);
    EXPECT_EQ(sim->Stop(), 0);
}

TEST_F(LinkDeliveryE2ETest, NetworkPrinterThatResetsWithBytesUnreadIsAFailure) {
    // The printer closes its sending half with 30,000 bytes of the frame to
    // come, then resets the connection without reading them: with a
    // default window (the rest lies unread in the printer's buffer) and a
    // small one (the rest never leaves the tool).
    const struct {
        const char* name;
        std::vector<std::string> window;
    } cases[] = {
        {"default window", {}},
        {"4 KiB window", {"--rcvbuf", "4096"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> args = {"--tcp", "127.0.0.52", "--reset-at", "30000"};
        args.insert(args.end(), c.window.begin(), c.window.end());
        auto sim = StartSim(args);
        const auto r = Upload("127.0.0.52", 1, image_path, {"--json"});
        EXPECT_EQ(r.exit_status, 4) << r.err;
        EXPECT_NE(r.out.find("\"reason\":\"frame-not-taken\""), std::string::npos) << r.out;
        // How many bytes were never acknowledged; all of them may have been,
        // when the rest lay unread in the printer's buffer.
        EXPECT_TRUE(std::regex_search(
            r.err, std::regex("did not take [0-9]+ of the frame's 196615 bytes|all 196615 bytes of "
                              "the frame had reached it, but it may not have read them all")))
            << r.err;
        EXPECT_FALSE(std::filesystem::exists(log)) << "a failure must leave no log line";
        EXPECT_EQ(sim->Stop(), 0);
        EXPECT_NE(SimOutput().find("connection reset"), std::string::npos) << SimOutput();
        for (const auto& frame : FrameLines()) {
            EXPECT_FALSE(frame.complete) << "the printer kept a frame it never had whole";
        }
    }
}

// A serial line paced at its speed: kind 3 firmware (32,775 bytes of frame)
// is acknowledged by the printer only after the line carried its last byte,
// 2.8 s at 115200 bit/s and 8.5 s at 38400.
class PacedSerialFirmwareE2ETest : public LinkDeliveryE2ETest, public ::testing::WithParamInterface<int> {};

TEST_P(PacedSerialFirmwareE2ETest, FirmwareIsAcknowledgedAfterItsLastByteAndStoredWhole) {
    const std::string baud = std::to_string(GetParam());
    auto sim = StartSim({"--serial", Tty(), "--baud", baud});
    const auto r = Upload("COM3", 3, image_path, {"--baud", baud});
    const std::int64_t end_us = MonotonicUs();
    ASSERT_EQ(r.exit_status, 0) << r.err;
    test::StoredFrameLine frame;
    ASSERT_NO_FATAL_FAILURE(
        ExpectOneCompleteFrame(3, Window(image, kKind3SerialOffset, kKind3Length), 1000, &frame));
    // The settle pause follows the answer, which follows the last byte.
    EXPECT_GE(end_us - static_cast<std::int64_t>(frame.last_byte_us), (kSettlePauseMs - kToleranceMs) * 1000);
    ExpectOneLogLine(image_path);
    EXPECT_EQ(sim->Stop(), 0);
}

INSTANTIATE_TEST_SUITE_P(Speeds, PacedSerialFirmwareE2ETest, ::testing::Values(115200, 38400),
                         [](const ::testing::TestParamInfo<int>& speed) {
                             return "Baud" + std::to_string(speed.param);
                         });

TEST_F(LinkDeliveryE2ETest, SerialFontPauseBeginsAfterTheLineCarriedTheLastByte) {
    // 32 KiB: 32,775 bytes of frame, 2.8 s of line at 115200 bit/s.
    const int baud = 115200;
    const Bytes font = Pattern(32 * 1024, 22);
    const std::string font_path = dir.Write("font.fnt", font);
    auto sim = StartSim({"--serial", Tty(), "--baud", std::to_string(baud)});
    const std::int64_t start_us = MonotonicUs();
    const auto r = Upload("COM3", 6, font_path, {"--baud", std::to_string(baud)});
    const std::int64_t end_us = MonotonicUs();
    EXPECT_EQ(r.exit_status, 0) << r.err;
    test::StoredFrameLine frame;
    // Waited for: a tool that ends early leaves the printer still reading.
    ASSERT_NO_FATAL_FAILURE(ExpectOneCompleteFrame(6, font, 5000, &frame));
    // The pause of 2 s began after the printer read the last byte ...
    EXPECT_GE(end_us - static_cast<std::int64_t>(frame.last_byte_us), (kFontPauseMs - kToleranceMs) * 1000)
        << "the tool ended " << (end_us - static_cast<std::int64_t>(frame.last_byte_us)) / 1000
        << " ms after the printer read the last byte";
    // ... so the upload took at least the line's time and the pause.
    const std::int64_t line_ms = LineMs(kShortHeader + font.size() + 1, baud);
    EXPECT_GE((end_us - start_us) / 1000, line_ms + kFontPauseMs - kToleranceMs);
    ExpectOneLogLine(font_path);
    EXPECT_EQ(sim->Stop(), 0);
}

}  // namespace
}  // namespace kivo
