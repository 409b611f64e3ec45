// Uploads through the kernel's usblp driver to a USB printer made of the
// kernel's printer gadget function on dummy_hcd, its end served by
// printer-sim: every kind of frame, a printer that stops reading for less or
// more than the write time-out, printer status changes while the frame goes,
// the cable pulled mid-frame, and two printers on the bus.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "tests/support/child_process.h"
#include "tests/support/upload_world.h"
#include "tests/vm/drivers_world.h"
#include "tests/vm/expected_payload.h"
#include "tests/vm/usb_gadget.h"

namespace kivo {
namespace {

using protocol::FrameLink;
using test::Bytes;
using test::Pattern;
using test::UsbGadget;

using test::Clock;
using test::SecondsSince;

// Each test gets a freshly plugged gadget and its own files. UploadWorld is a base, so its dir
// exists before the member initialisers below write the image and the font into it. A simulator
// held in a test's body is destroyed before these members, and so lets go of the gadget's end
// before the gadget is taken apart.
class UsbPrinterDriversTest : public ::testing::Test, protected test::UploadWorld {
protected:
    UsbPrinterDriversTest() : UploadWorld(test::kCli, test::kSim) {}

    // A fatal failure here keeps the test body from running, so no test works with an empty device
    // path.
    void SetUp() override { ASSERT_EQ(printer.problem(), "") << "the USB printer gadget"; }

    // printer-sim on the gadget's end, ready before the tool probes.
    std::unique_ptr<test::SimProcess> Serve(std::vector<std::string> faults = {}) {
        // The device goes in front of the faults: {"--stall-at", "20000:3000"} becomes --device,
        // the gadget's end, --stall-at, 20000:3000.
        faults.insert(faults.begin(), {"--device", printer.gadget_end()});
        auto sim = StartSim(faults);
        // ASSERT_TRUE needs a function returning void, so this only records the failure; the tests
        // check ready() again to stop there.
        EXPECT_TRUE(sim->ready()) << SimOutput();
        return sim;
    }

    UsbGadget printer{"kivo-printer", UsbGadget::Function::Printer, "dummy_udc.0", "KIVOSN0001"};
    Bytes image = Pattern(2 * 1024 * 1024, 11);
    std::string image_path = dir.Write("firmware.BIN", image);
    // 102417 bytes, which is 200 times 512 plus 17, so the font's length is no multiple of a USB
    // bulk packet.
    Bytes font = Pattern(100 * 1024 + 17, 12);
    std::string font_path = dir.Write("font.FNT", font);
};

TEST_F(UsbPrinterDriversTest, EveryKindOfFrameArrivesWholeInARow) {
    auto sim = Serve();
    ASSERT_TRUE(sim->ready());
    // One simulator serves the whole loop and numbers its stored frames on, so seq has to follow
    // it. It rises only after a successful upload, and a failed one ends the test, so the number
    // and the kind always belong together: kind 3 is looked up as frame 3.
    int seq = 0;
    for (const int kind : {1, 2, 3, 4, 5, 6, 7, 8}) {
        SCOPED_TRACE("kind " + std::to_string(kind));
        // Kinds 6 and 8 are sent the font, the other six the firmware image; the expected payload
        // below must be cut from the same source.
        const bool is_font = kind == 6 || kind == 8;
        const auto start = Clock::now();
        const auto r = Upload("USB", kind, is_font ? font_path : image_path);
        ASSERT_EQ(r.exit_status, 0) << r.out << r.err << SimOutput();
        ++seq;
        const Bytes want = test::ExpectedPayload(is_font ? font : image, kind, FrameLink::Usb);
        EXPECT_EQ(test::FirstDifference(Stored(seq, kind), want), "");
        std::cout << "[ timing   ] kind " << kind << ": " << want.size() << " bytes in " << SecondsSince(start)
                  << " s\n";
    }
    EXPECT_EQ(test::ReadLines(log).size(), 8u) << "one log line per upload";
}

TEST_F(UsbPrinterDriversTest, APrinterThatStopsReadingForLessThanTheTimeOutGetsTheWholeFrame) {
    // The second number is in milliseconds: a pause of 3 s, far below the 100 s write time-out.
    auto sim = Serve({"--stall-at", "20000:3000"});
    ASSERT_TRUE(sim->ready());
    const auto r = Upload("USB", 7, image_path);
    ASSERT_EQ(r.exit_status, 0) << r.out << r.err << SimOutput();
    // Shows that the pause really took place; without it a whole frame would prove nothing about
    // waiting.
    EXPECT_NE(SimOutput().find("stops reading"), std::string::npos) << SimOutput();
    EXPECT_EQ(test::FirstDifference(Stored(1, 7), test::ExpectedPayload(image, 7, FrameLink::Usb)), "");
    EXPECT_EQ(test::ReadLines(log).size(), 1u);
}

TEST_F(UsbPrinterDriversTest, APrinterThatStopsReadingForLongerThanTheTimeOutFailsWithinItsBound) {
    // The USB write time-out is 100 s; the printer stops for 130 s.
    auto sim = Serve({"--stall-at", "20000:130000"});
    ASSERT_TRUE(sim->ready());
    const auto start = Clock::now();
    const auto r = Upload("USB", 7, image_path);
    const double took = SecondsSince(start);
    EXPECT_EQ(r.exit_status, 4) << r.out << r.err << SimOutput();
    // The window lies around the 100 s time-out. The lower bound rules out an early failure for
    // some other reason, and the upper one stays below the 130 s pause, so an upload that ended
    // only because the printer read on would not pass.
    EXPECT_GE(took, 95.0);
    EXPECT_LT(took, 125.0) << "the upload ends within its write time-out, not when the printer reads on";
    EXPECT_EQ(test::ReadLines(log).size(), 0u) << "no log line for a failed upload";
    std::cout << "[ timing   ] failed after " << took << " s\n";
}

TEST_F(UsbPrinterDriversTest, PaperOutOfflineOrAnErrorWhileTheFrameGoes) {
    // The printer's status lines change while it still takes the bytes: the
    // driver only reports them (in the kernel's log), the frame arrives whole.
    for (const char* state : {"paper-out", "offline", "error"}) {
        SCOPED_TRACE(state);
        const std::string own_store = dir.File(std::string("store-") + state);
        // Each state has a simulator, store and output file of its own, so the frame is number 1
        // every time and the texts searched for cannot come from an earlier state.
        test::SimProcess sim(test::kSim,
                             {"--device", printer.gadget_end(), "--store", own_store, "--status-at",
                              std::string("100000:") + state},
                             Env(), dir.File(std::string("sim-") + state + ".log"), 1);
        ASSERT_TRUE(sim.ready()) << test::ReadText(dir.File(std::string("sim-") + state + ".log"));
        const auto r = Upload("USB", 7, image_path);
        const std::string sim_out = test::ReadText(dir.File(std::string("sim-") + state + ".log"));
        EXPECT_EQ(r.exit_status, 0) << r.out << r.err << sim_out;
        EXPECT_NE(sim_out.find(std::string("usb port status ") + state), std::string::npos) << sim_out;
        // The simulator can name the state and still fail to set it on the gadget, so the absence
        // of this message is checked as well.
        EXPECT_EQ(sim_out.find("cannot set the printer status"), std::string::npos) << sim_out;
        EXPECT_EQ(test::FirstDifference(test::ReadAll(own_store + "/frame-0001-kind7.bin"),
                                        test::ExpectedPayload(image, 7, FrameLink::Usb)),
                  "");
        // The simulator has to end before the next round opens the same gadget end.
        EXPECT_EQ(sim.Stop(), 0);
    }
    // Printed for the reader of the test's output and not checked. The empty case is handled apart
    // because back() needs at least one element.
    std::cout << "[ kernel   ] " << test::KernelLines("usblp").size() << " usblp lines; the last: "
              << (test::KernelLines("usblp").empty() ? std::string() : test::KernelLines("usblp").back()) << "\n";
}

TEST_F(UsbPrinterDriversTest, ThePrinterUnpluggedMidFrameIsAClearFailureWithoutAHang) {
    // The pause of 60 s is longer than the 30 s the tool is given after the unplug, so the tool
    // cannot end in time merely because the printer reads on.
    auto sim = Serve({"--stall-at", "200000:60000"});
    ASSERT_TRUE(sim->ready());
    // Started as a child process because the test has to pull the cable while the upload is still
    // running.
    test::ChildProcess cli({test::kCli, "upload", "--port", "USB", "--kind", "7", image_path}, Env(),
                           dir.File("cli.out"));
    // Unplugged while the printer holds the frame's end back.
    const auto until = Clock::now() + std::chrono::seconds(60);
    // Ends when the pause is reported, after 60 s, or as soon as the tool has exited; WaitFor(0)
    // only looks. The assertion below then tells the first case from the other two.
    while (SimOutput().find("stops reading") == std::string::npos && Clock::now() < until &&
           !cli.WaitFor(0).has_value()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    ASSERT_NE(SimOutput().find("stops reading"), std::string::npos) << SimOutput();
    const auto pulled = Clock::now();
    ASSERT_TRUE(printer.Unplug()) << printer.problem();
    // An empty result means the tool was still running after 30000 ms, which is the hang this test
    // is about.
    const std::optional<int> status = cli.WaitFor(30000);
    const double took = SecondsSince(pulled);
    ASSERT_TRUE(status.has_value()) << "kivo-cli still runs 30 s after the printer was unplugged";
    const std::string out = test::ReadText(dir.File("cli.out"));
    EXPECT_EQ(*status, 4) << out;
    EXPECT_NE(out.find("kivo-cli:"), std::string::npos) << out;
    EXPECT_EQ(test::ReadLines(log).size(), 0u) << "no log line for a failed upload";
    std::cout << "[ timing   ] ended " << took << " s after the unplug: " << out << "\n";
}

TEST(UsbTwoPrintersDriversTest, KivoCliListsBothUSBReachesTheFirstAndEachSerialNumberItsOwn) {
    // A controller carries one gadget at a time, hence dummy_udc.0 and dummy_udc.1. The first
    // constructor has already waited for its nodes when the second takes its snapshots, so the
    // second cannot mistake them for its own.
    UsbGadget first("kivo-printer-a", UsbGadget::Function::Printer, "dummy_udc.0", "KIVOSNA");
    UsbGadget second("kivo-printer-b", UsbGadget::Function::Printer, "dummy_udc.1", "KIVOSNB");
    ASSERT_EQ(first.problem(), "");
    ASSERT_EQ(second.problem(), "");
    test::UploadWorld world(test::kCli, test::kSim);
    const test::ProcessResult ports = test::Run({test::kCli, "ports"});
    EXPECT_EQ(ports.exit_status, 0) << ports.err;
    std::cout << ports.out;
    const std::size_t a = ports.out.find("USB:KIVOSNA");
    const std::size_t b = ports.out.find("USB:KIVOSNB");
    ASSERT_NE(a, std::string::npos) << ports.out;
    ASSERT_NE(b, std::string::npos) << ports.out;

    // Each printer with a store of its own.
    const std::string store_a = world.dir.File("store-a");
    const std::string store_b = world.dir.File("store-b");
    test::SimProcess sim_a(test::kSim, {"--device", first.gadget_end(), "--store", store_a}, world.Env(),
                           world.dir.File("sim-a.log"), 1);
    test::SimProcess sim_b(test::kSim, {"--device", second.gadget_end(), "--store", store_b}, world.Env(),
                           world.dir.File("sim-b.log"), 1);
    ASSERT_TRUE(sim_a.ready() && sim_b.ready());
    const Bytes image = Pattern(2 * 1024 * 1024, 13);
    const std::string image_path = world.dir.Write("firmware.BIN", image);
    const auto r = world.Upload("USB", 3, image_path);
    ASSERT_EQ(r.exit_status, 0) << r.out << r.err;
    // A plain "USB" goes to the printer listed first, and the order of the list is not fixed. If
    // KIVOSNB stands first, a < b is false and the frame is expected in store_b.
    const std::string listed_first = a < b ? store_a : store_b;
    const std::string listed_second = a < b ? store_b : store_a;
    EXPECT_EQ(test::FirstDifference(test::ReadAll(listed_first + "/frame-0001-kind3.bin"),
                                    test::ExpectedPayload(image, 3, FrameLink::Usb)),
              "");
    EXPECT_TRUE(test::ReadLines(listed_second + "/frames.jsonl").empty()) << "the other printer got nothing";

    // Both at once, each by its serial number: each printer gets its frame.
    const auto both = world.Upload("USB:KIVOSNB", 3, image_path, {"--port", "usb:kivosna"});
    // The second port is written in lower case, so this also shows that the serial number is
    // matched without regard to case.
    ASSERT_EQ(both.exit_status, 0) << both.out << both.err;
    EXPECT_EQ(test::FirstDifference(test::ReadAll(store_b + "/frame-0001-kind3.bin"),
                                    test::ExpectedPayload(image, 3, FrameLink::Usb)),
              "");
    // If a was listed first it already holds the frame sent to plain "USB", so this one is its
    // number 2; otherwise it is its first.
    const std::string a_frame = store_a + (a < b ? "/frame-0002-kind3.bin" : "/frame-0001-kind3.bin");
    EXPECT_EQ(test::FirstDifference(test::ReadAll(a_frame), test::ExpectedPayload(image, 3, FrameLink::Usb)), "");
    // One line from the upload to plain "USB" and two from the run to both printers, one for each.
    EXPECT_EQ(test::ReadLines(world.log).size(), 3u);

    // A printer's usblp node reaches that printer, by its serial number.
    const std::size_t b_frames = test::ReadLines(store_b + "/frames.jsonl").size();
    // How many frames each store holds by now depends on the list's order, so the checks below
    // compare with these counts and not with fixed numbers.
    const std::size_t a_frames = test::ReadLines(store_a + "/frames.jsonl").size();
    const auto by_node = world.Upload(second.host_end(), 3, image_path, {"--json"});
    ASSERT_EQ(by_node.exit_status, 0) << by_node.out << by_node.err;
    // The port was given as a device node, yet the result names the printer by its serial number.
    EXPECT_NE(by_node.out.find("USB:KIVOSNB"), std::string::npos) << by_node.out;
    EXPECT_EQ(test::ReadLines(store_b + "/frames.jsonl").size(), b_frames + 1);
    EXPECT_EQ(test::ReadLines(store_a + "/frames.jsonl").size(), a_frames);
}

}  // namespace
}  // namespace kivo
