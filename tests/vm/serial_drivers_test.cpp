// Uploads through the kernel's serial drivers: two 8250 UARTs wired to each
// other (the tool on ttyS1, printer-sim on ttyS2), cdc_acm to the kernel's
// ACM gadget function (printer-sim on its /dev/ttyGSN end), and ftdi_sio to
// QEMU's FTDI adapter (printer-sim on the host's end of its line). Frames
// exact, the line settings the driver reports while the tool holds the
// line, the FTDI latency the tool asks for, and a printer that stops reading
// failing the upload within the tool's bound.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <linux/serial.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <chrono>
#include <set>
#include <sstream>
#include <string>
#include <thread>

#include "platform/posix/unique_fd.h"
#include "tests/support/child_process.h"
#include "tests/support/json_lines.h"
#include "tests/support/upload_world.h"
#include "tests/vm/drivers_world.h"
#include "tests/vm/expected_payload.h"
#include "tests/vm/usb_gadget.h"

namespace kivo {
namespace {

using protocol::FrameLink;
using test::Bytes;
using test::Pattern;
using test::Clock;
using test::SecondsSince;

// What the driver reports for a line while an upload holds it: `stty -a`
// once the line has the upload's speed, and the serial flags and FTDI
// latency timer read meanwhile.
struct HeldLine {
    std::string stty;
    int serial_flags = -1;
    std::string latency_timer;
};

HeldLine WatchWhileUploading(test::ChildProcess& cli, const std::string& device) {
    HeldLine seen;
    const auto until = Clock::now() + std::chrono::seconds(60);
    while (Clock::now() < until && !cli.WaitFor(0).has_value()) {
        const test::ProcessResult r = test::Run({"/bin/stty", "-F", device, "-a"});
        if (r.out.find("speed 115200 baud") != std::string::npos) {
            seen.stty = r.out;
            win::posix::UniqueFd fd(::open(device.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
            serial_struct ss{};
            if (fd.IsValid() && ::ioctl(fd.Get(), TIOCGSERIAL, &ss) == 0) seen.serial_flags = ss.flags;
            const std::string name = device.substr(device.rfind('/') + 1);
            seen.latency_timer = test::ReadAttribute("/sys/bus/usb-serial/devices/" + name + "/latency_timer");
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return seen;
}

void ExpectTheAskedLineSettings(const std::string& stty) {
    std::set<std::string> words;
    std::istringstream in(stty);
    for (std::string word; in >> word;) words.insert(word.back() == ';' ? word.substr(0, word.size() - 1) : word);
    EXPECT_NE(stty.find("speed 115200 baud"), std::string::npos) << stty;
    for (const char* want : {"cs8", "-parenb", "-cstopb", "crtscts", "clocal", "cread", "-icanon", "-isig",
                             "-echo", "-opost", "-ixon", "-ixoff", "-icrnl"}) {
        EXPECT_EQ(words.count(want), 1u) << "'" << want << "' in: " << stty;
    }
}

class SerialDriversTest : public ::testing::Test, protected test::UploadWorld {
protected:
    SerialDriversTest() : UploadWorld(test::kCli, test::kSim) {}

    // A firmware frame (kind 3, the serial window) and a font, each checked
    // whole; the line settings read while the firmware goes. `stored` gives
    // the payload of the n-th frame of a kind the printer stored.
    template <typename Stored>
    void UploadFirmwareAndFont(const std::string& port, Stored stored, HeldLine* held = nullptr) {
        const Bytes image = Pattern(2 * 1024 * 1024, 21);
        const std::string image_path = dir.Write("firmware.BIN", image);
        const Bytes font = Pattern(24 * 1024 + 5, 22);
        const std::string font_path = dir.Write("font.FNT", font);

        auto start = Clock::now();
        test::ChildProcess cli({test::kCli, "upload", "--port", port, "--baud", "115200", "--kind", "3", image_path},
                               Env(), dir.File("cli.out"));
        if (held != nullptr) *held = WatchWhileUploading(cli, port);
        const std::optional<int> status = cli.WaitFor(120000);
        ASSERT_TRUE(status.has_value()) << "the firmware upload still runs after 120 s";
        ASSERT_EQ(*status, 0) << test::ReadText(dir.File("cli.out")) << SimOutput();
        std::cout << "[ timing   ] " << port << " firmware (32,768 bytes): " << SecondsSince(start) << " s\n";
        EXPECT_EQ(test::FirstDifference(stored(3), test::ExpectedPayload(image, 3, FrameLink::Serial)), "");

        start = Clock::now();
        const auto r = Upload(port, 8, font_path, {"--baud", "115200"});
        ASSERT_EQ(r.exit_status, 0) << r.out << r.err << SimOutput();
        std::cout << "[ timing   ] " << port << " font (24,581 bytes): " << SecondsSince(start) << " s\n";
        EXPECT_EQ(test::FirstDifference(stored(8), font), "");
        EXPECT_EQ(test::ReadLines(log).size(), 2u);
    }
};

TEST_F(SerialDriversTest, Through8250UartsFramesArriveExactWithTheAskedLineSettings) {
    auto sim = StartSim({"--device", "/dev/ttyS2"});
    ASSERT_TRUE(sim->ready()) << SimOutput();
    HeldLine held;
    UploadFirmwareAndFont("/dev/ttyS1", [&](int kind) { return Stored(kind == 3 ? 1 : 2, kind); }, &held);
    ExpectTheAskedLineSettings(held.stty);
    EXPECT_EQ(sim->Stop(), 0);
}

TEST_F(SerialDriversTest, ThroughCdcAcmToTheGadgetsSerialFunctionFramesArriveExact) {
    test::UsbGadget acm("kivo-acm", test::UsbGadget::Function::Acm, "dummy_udc.2", "KIVOACM1");
    ASSERT_EQ(acm.problem(), "");
    auto sim = StartSim({"--device", acm.gadget_end()});
    ASSERT_TRUE(sim->ready()) << SimOutput();
    UploadFirmwareAndFont(acm.host_end(), [&](int kind) { return Stored(kind == 3 ? 1 : 2, kind); });
    EXPECT_EQ(sim->Stop(), 0);
}

TEST_F(SerialDriversTest, ThroughFtdiSioFramesArriveExactAtLowLatency) {
    // printer-sim runs on the host, on the far end of the adapter's line; its
    // store is in the shared work folder and keeps the frames of the run.
    const std::string host_store = test::WorkFolder() + "/host-sim-store";
    ASSERT_FALSE(test::ReadText(test::WorkFolder() + "/host-sim.log").empty())
        << "printer-sim on the host did not start";
    const auto stored = [&](int kind) {
        // The newest frame of this kind in the host's store.
        std::string file;
        for (const std::string& line : test::ReadLines(host_store + "/frames.jsonl")) {
            if (test::JsonLineField(line, "kind") == std::to_string(kind)) file = test::JsonLineField(line, "file");
        }
        return test::ReadAll(host_store + "/" + file);
    };
    HeldLine held;
    UploadFirmwareAndFont("/dev/ttyUSB0", stored, &held);
    ExpectTheAskedLineSettings(held.stty);
    EXPECT_NE(held.serial_flags & ASYNC_LOW_LATENCY, 0) << "flags " << held.serial_flags;
    EXPECT_EQ(held.latency_timer, "1") << "the FTDI latency timer while the tool holds the line";
}

TEST_F(SerialDriversTest, APrinterThatStopsReadingFailsTheUploadWithinItsBoundOnEitherDriver) {
    // The printer stops reading once the frame begins.
    // - Two UARTs: nothing on the wire holds the line back (QEMU carries no
    //   modem lines between them), so the frame leaves at the line's pace and
    //   the printer never acknowledges it.
    // - cdc_acm: the gadget stops taking USB transfers, so the driver's
    //   queue stops falling; the tool gives up and its close throws the rest
    //   away instead of waiting out the driver's 30 s closing wait.
    test::UsbGadget acm("kivo-acm-stall", test::UsbGadget::Function::Acm, "dummy_udc.2", "KIVOACM2");
    ASSERT_EQ(acm.problem(), "");
    const Bytes image = Pattern(2 * 1024 * 1024, 23);
    const std::string image_path = dir.Write("firmware.BIN", image);
    // The firmware's serial window (32 KiB) between the UARTs; on cdc_acm
    // F/W1 (192 KiB), more than the gadget and the driver buffer.
    const struct {
        std::string printer_end;
        std::string port;
        int kind;
        double bound_s;
    } cases[] = {
        {"/dev/ttyS2", "/dev/ttyS1", 3, 30.0},
        {acm.gadget_end(), acm.host_end(), 1, 60.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.port);
        test::SimProcess sim(test::kSim, {"--device", c.printer_end, "--stall"}, Env(), dir.File("sim-stall.log"), 1);
        ASSERT_TRUE(sim.ready()) << test::ReadText(dir.File("sim-stall.log"));
        const auto start = Clock::now();
        const auto r = Upload(c.port, c.kind, image_path, {"--baud", "115200"});
        const double took = SecondsSince(start);
        EXPECT_EQ(r.exit_status, 4) << r.out << r.err;
        EXPECT_LT(took, c.bound_s) << r.err;
        EXPECT_EQ(test::ReadLines(log).size(), 0u);
        std::cout << "[ timing   ] " << c.port << ": the stalled upload ended with " << r.exit_status << " after "
                  << took << " s: " << r.err.substr(r.err.rfind("kivo-cli:")) << "\n";
        sim.Stop();
    }
}

}  // namespace
}  // namespace kivo
