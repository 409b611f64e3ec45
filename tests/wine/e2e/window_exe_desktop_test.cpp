// kivo.exe, the Windows build's window, under wine on an X display with a
// window manager (Xvfb and openbox), driven the way an operator drives it:
// keys and a mouse click go to the X server (xdotool, through XTEST) and
// reach whichever window has the focus, as wine hands them to the system's
// dialog manager. The operator opens the file dialog, types the file's path,
// picks TCPIP in the port list with the keyboard, types the printer's
// address into the address control, clicks F/W1 Download and answers Yes;
// the Linux printer-sim at that address stores the frame and the log gains
// its line.
//
// This program runs on Linux, on the X display of the wine prefix; the Windows build's ctest
// starts it with KIVO_WINE, WINEPREFIX and KIVO_WINDOW_EXE in the
// environment.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "engine/download_frame.h"
#include "protocol/image_window.h"
#include "tests/support/child_process.h"
#include "tests/support/dev_settings.h"
#include "tests/support/run_process.h"
#include "tests/support/sim_process.h"
#include "tests/support/temp_dir.h"
#include "tests/support/upload_world.h"
#include "tests/wine/e2e/wine_side.h"

namespace kivo {
namespace {

using test::Env;
using test::WinePath;

using test::Bytes;

const std::string kSim = PRINTER_SIM_PATH;
// The printer's address, each field but one of three digits: a field too
// narrow for the dialog's font drops a third digit. No other test listens
// there (each prefix's tests have a network of their own).
constexpr char kPrinter[] = "127.0.0.105";
constexpr int kWaitSeconds = 60;
// The main window's size in dialog units; the window on the screen is that
// many of whatever base units the font it got (and its layout) gives it.
constexpr int kDialogWidth = 327;
constexpr int kDialogHeight = 179;

std::string Title(const std::string& text) { return "^" + text + "$"; }

class WindowExeDesktopTest : public ::testing::Test {
protected:
    void SetUp() override {
        wine = Env("KIVO_WINE");
        exe = Env("KIVO_WINDOW_EXE");
        ASSERT_FALSE(wine.empty() || exe.empty() || Env("WINEPREFIX").empty())
            << "started without KIVO_WINE, WINEPREFIX and KIVO_WINDOW_EXE: run it through the Windows build's ctest";
        ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "runs on an X display (xvfb-run)";
        const std::string service = test::DevelopmentServiceSection();
        const std::string text = "[log]\npath = " + WinePath(log) + "\n" + service;
        conf = dir.Write("kivo.conf", Bytes(text.begin(), text.end()));
        sim_conf = dir.Write("sim.conf", Bytes(service.begin(), service.end()));
        const std::string ready = dir.File("openbox-ready");
        wm = std::make_unique<test::ChildProcess>(
            std::vector<std::string>{"/usr/bin/openbox", "--startup", "touch " + ready}, std::vector<std::string>{},
            dir.File("openbox.log"));
        ASSERT_TRUE(WaitFor([&] { return std::filesystem::exists(ready); })) << "openbox did not start";
    }

    test::ProcessResult Xdo(std::vector<std::string> args) {
        args.insert(args.begin(), {"/usr/bin/timeout", std::to_string(kWaitSeconds), "/usr/bin/xdotool"});
        return test::RunProcess(args);
    }
    std::string WaitForWindow(const std::string& title) {
        const auto r = Xdo({"search", "--sync", "--onlyvisible", "--name", Title(title)});
        return r.exit_status == 0 ? r.out.substr(0, r.out.find('\n')) : std::string();
    }
    bool Shown(const std::string& title) {
        return Xdo({"search", "--onlyvisible", "--name", Title(title)}).exit_status == 0;
    }
    void Keys(const std::vector<std::string>& keys) {
        std::vector<std::string> args = {"key", "--delay", "150"};
        args.insert(args.end(), keys.begin(), keys.end());
        ASSERT_EQ(Xdo(args).exit_status, 0);
    }
    void Type(const std::string& text) { ASSERT_EQ(Xdo({"type", "--delay", "80", text}).exit_status, 0); }
    std::string FocusedTitle() {
        const auto r = Xdo({"getwindowfocus", "getwindowname"});
        return r.out.substr(0, r.out.find('\n'));
    }
    bool WaitFor(const std::function<bool()>& done) {
        for (int i = 0; i < kWaitSeconds * 10; ++i) {
            if (done()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return done();
    }
    // A left click at the middle of a template rectangle (dialog units) of
    // the window.
    void ClickAt(const std::string& window, int x, int y, int w, int h) {
        const auto r = Xdo({"getwindowgeometry", "--shell", window});
        ASSERT_EQ(r.exit_status, 0);
        const auto value = [&r](const std::string& key) {
            const std::size_t at = r.out.find(key + "=");
            return at == std::string::npos ? 0 : std::atoi(r.out.c_str() + at + key.size() + 1);
        };
        const int px = (2 * x + w) * value("WIDTH") / (2 * kDialogWidth);
        const int py = (2 * y + h) * value("HEIGHT") / (2 * kDialogHeight);
        ASSERT_EQ(Xdo({"mousemove", "--window", window, std::to_string(px), std::to_string(py)}).exit_status, 0);
        ASSERT_EQ(Xdo({"click", "1"}).exit_status, 0);
    }

    std::string wine, exe;
    test::TempDir dir;
    std::string log = dir.File("log/FW_LOG.TXT");
    std::string store = dir.File("store");
    std::string conf, sim_conf;
    std::unique_ptr<test::ChildProcess> wm;
};

TEST_F(WindowExeDesktopTest, TypedPathAndAddressDownloadToThatPrinter) {
    const Bytes image = test::Pattern(2 * 1024 * 1024, 75);
    const std::string image_path = dir.Write("firmware.BIN", image);
    std::filesystem::create_directories(store);
    test::SimProcess sim(kSim, {"--tcp", kPrinter, "--store", store}, {"KIVO_CONFIG=" + sim_conf},
                         dir.File("sim.log"), 1);
    ASSERT_TRUE(sim.ready()) << "printer-sim did not start";

    test::ChildProcess window({wine, exe}, {"KIVO_CONFIG=" + WinePath(conf), "WINEDEBUG=-all"}, dir.File("kivo.log"));
    const std::string main = WaitForWindow("KIVO II Ver 1.70");
    ASSERT_FALSE(main.empty()) << "the main window did not appear";
    ASSERT_TRUE(WaitFor([&] { return FocusedTitle() == "KIVO II Ver 1.70"; })) << FocusedTitle();

    // EXIT has the focus; FILE_OPEN follows it. The system's file dialog
    // opens with its name field focused and takes a typed path.
    Keys({"Tab", "space"});
    ASSERT_FALSE(WaitForWindow("Open").empty()) << "the file dialog did not open";
    ASSERT_TRUE(WaitFor([&] { return FocusedTitle() == "Open"; })) << FocusedTitle();
    Type(WinePath(image_path));
    Keys({"Return"});
    ASSERT_TRUE(WaitFor([&] { return !Shown("Open"); })) << "the file dialog stayed open";
    ASSERT_TRUE(WaitFor([&] { return FocusedTitle() == "KIVO II Ver 1.70"; })) << FocusedTitle();

    // The port list follows (the access code box is disabled): "t" finds
    // TCPIP; the speed list stays disabled and Tab reaches the address,
    // typed with its dots. F/W1 Download is clicked with the mouse.
    Keys({"Tab", "t", "Tab"});
    Type(kPrinter);
    ClickAt(main, 243, 14, 70, 20);
    ASSERT_FALSE(WaitForWindow("Firmware Setup").empty()) << "no confirmation";
    Keys({"Return"});  // Yes is the default

    // The frame at that printer, then the log line, then the result box.
    const std::string frame = store + "/frame-0001-kind1.bin";
    ASSERT_TRUE(WaitFor([&] { return std::filesystem::exists(frame); })) << "printer-sim stored no frame";
    // At the address typed, as the simulator saw it (its record follows the
    // frame's file).
    ASSERT_TRUE(WaitFor([&] { return !test::ReadLines(store + "/frames.jsonl").empty(); }))
        << "printer-sim recorded no frame";
    const auto records = test::ReadLines(store + "/frames.jsonl");
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(test::JsonLineField(records[0], "address"), kPrinter) << records[0];
    EXPECT_EQ(test::FirstDifference(test::ReadAll(frame), test::Window(image, protocol::ImageWindowOffset(kKindFw1, FrameLink::Network),
                                                                       protocol::FixedPayloadLength(kKindFw1))), "");
    // The log is made, then written: its line, not the file, is waited for.
    ASSERT_TRUE(WaitFor([&] { return !test::ReadLines(log).empty(); })) << "no log line";
    const auto lines = test::ReadLines(log);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].rfind(WinePath(image_path) + " 1/5 ", 0), 0u) << lines[0];

    ASSERT_TRUE(WaitFor([&] { return FocusedTitle() == "Firmware Setup"; })) << FocusedTitle();
    Keys({"Return"});
    ASSERT_TRUE(WaitFor([&] { return !Shown("Firmware Setup"); })) << "the result box stayed";

    // Alt+F4 closes the window through its system menu; the program ends well.
    ASSERT_TRUE(WaitFor([&] { return FocusedTitle() == "KIVO II Ver 1.70"; })) << FocusedTitle();
    Keys({"alt+F4"});
    EXPECT_EQ(window.WaitFor(kWaitSeconds * 1000), std::optional<int>(0));
    EXPECT_EQ(sim.Stop(), 0);
}

}  // namespace
}  // namespace kivo
