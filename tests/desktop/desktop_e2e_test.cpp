// The window on an X display with a window manager (Xvfb and openbox), driven
// the way an operator drives it: the keys go to the X server
// (xdotool, through the XTEST extension) and reach whichever window the
// window manager gave the focus. The operator chooses the file in the file
// dialog by typing its path, picks TCPIP in the port list with the keyboard,
// types the printer's address, presses F/W1 Download and answers Yes; the
// printer at exactly that address stores the frame and the log gains its
// line.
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
#include "tests/support/run_process.h"
#include "tests/support/upload_world.h"

namespace kivo {
namespace {

using protocol::FixedPayloadLength;
using protocol::ImageWindowOffset;
using test::Bytes;

const std::string kWindow = KIVO_WINDOW_PATH;
const std::string kSim = PRINTER_SIM_PATH;
// The printer's address: no other test listens there.
constexpr char kPrinter[] = "127.0.0.75";
// Each wait for the desktop; generous, for a loaded machine.
constexpr int kWaitSeconds = 30;

// Names as window titles are matched: the whole title.
std::string Title(const std::string& text) { return "^" + text + "$"; }

class DesktopE2ETest : public ::testing::Test, protected test::UploadWorld {
protected:
    DesktopE2ETest() : UploadWorld("", kSim) {}

    void SetUp() override {
        ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "runs on an X display (xvfb-run)";
        // The window manager, ready once it has run its start-up command.
        const std::string ready = dir.File("openbox-ready");
        wm = std::make_unique<test::ChildProcess>(
            std::vector<std::string>{"/usr/bin/openbox", "--startup", "touch " + ready}, std::vector<std::string>{},
            dir.File("openbox.log"));
        for (int i = 0; i < kWaitSeconds * 10 && !std::filesystem::exists(ready); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        ASSERT_TRUE(std::filesystem::exists(ready)) << "openbox did not start";
    }

    // xdotool, bounded in time; its output.
    test::ProcessResult Xdo(std::vector<std::string> args) {
        args.insert(args.begin(), {"/usr/bin/timeout", std::to_string(kWaitSeconds), "/usr/bin/xdotool"});
        return test::RunProcess(args);
    }

    // Waits until a window with this title is shown; its id, or empty.
    std::string WaitForWindow(const std::string& title) {
        const auto r = Xdo({"search", "--sync", "--onlyvisible", "--name", Title(title)});
        return r.exit_status == 0 ? r.out.substr(0, r.out.find('\n')) : std::string();
    }

    // Whether a window with this title is shown now.
    bool Shown(const std::string& title) {
        return Xdo({"search", "--onlyvisible", "--name", Title(title)}).exit_status == 0;
    }

    // Keys to the window that has the focus, as the keyboard sends them.
    void Keys(const std::vector<std::string>& keys) {
        std::vector<std::string> args = {"key", "--delay", "50"};
        args.insert(args.end(), keys.begin(), keys.end());
        ASSERT_EQ(Xdo(args).exit_status, 0);
    }
    void Type(const std::string& text) { ASSERT_EQ(Xdo({"type", "--delay", "30", text}).exit_status, 0); }

    // The window that has the keyboard focus: its title.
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

    std::unique_ptr<test::ChildProcess> wm;
};

TEST_F(DesktopE2ETest, TypedPathAndAddressDownloadToThatPrinter) {
    const Bytes image = test::Pattern(2 * 1024 * 1024, 75);
    const std::string image_path = dir.Write("firmware image.BIN", image);
    auto sim = StartSim({"--tcp", kPrinter});
    ASSERT_TRUE(sim->ready()) << SimOutput();

    std::vector<std::string> env = Env();
    env.push_back("QT_QPA_PLATFORM=xcb");
    test::ChildProcess window({kWindow}, env, dir.File("kivo.log"));
    ASSERT_FALSE(WaitForWindow("KIVO II Ver 1.70").empty()) << "the main window did not appear";
    // The window manager gave the new window the focus; EXIT has it inside.
    ASSERT_TRUE(WaitFor([&] { return FocusedTitle() == "KIVO II Ver 1.70"; })) << FocusedTitle();

    // FILE_OPEN follows EXIT; the file dialog opens with its name field
    // focused, and takes a typed path.
    Keys({"Tab", "space"});
    ASSERT_FALSE(WaitForWindow("Open").empty()) << "the file dialog did not open";
    ASSERT_TRUE(WaitFor([&] { return FocusedTitle() == "Open"; })) << FocusedTitle();
    Type(image_path);
    Keys({"Return"});
    ASSERT_TRUE(WaitFor([&] { return !Shown("Open"); })) << "the file dialog stayed open";
    ASSERT_TRUE(WaitFor([&] { return FocusedTitle() == "KIVO II Ver 1.70"; })) << FocusedTitle();

    // The port list follows (the password field is disabled): "t" finds
    // TCPIP; the speed list is then disabled and Tab reaches the address,
    // typed with its dots; F/W1 Download follows.
    Keys({"Tab", "t", "Tab"});
    Type(kPrinter);
    Keys({"Tab", "space"});
    ASSERT_FALSE(WaitForWindow("Firmware Setup").empty()) << "no confirmation";
    Keys({"Return"});  // Yes is the default

    // The upload ran to its end: the frame at that printer, then the log line
    // (written before the result box shows).
    const auto frames = WaitForFrameLines(1, kWaitSeconds * 1000);
    ASSERT_EQ(frames.size(), 1u) << SimOutput();
    EXPECT_TRUE(frames[0].complete);
    EXPECT_EQ(frames[0].kind, 1);
    EXPECT_EQ(test::FirstDifference(Stored(1, 1),
                                    test::Window(image, ImageWindowOffset(kKindFw1, FrameLink::Network),
                                                 FixedPayloadLength(kKindFw1))),
              "");
    // The log is made, then written: its line, not the file, is waited for.
    ASSERT_TRUE(WaitFor([&] { return std::filesystem::exists(log) && !test::ReadAll(log).empty(); }))
        << "no log line";
    const auto log_text = test::ReadAll(log);
    EXPECT_NE(std::string(log_text.begin(), log_text.end()).find(image_path), std::string::npos);

    // The success box, answered with Enter; the main window again has the focus.
    ASSERT_FALSE(WaitForWindow("Firmware Setup").empty()) << "no result box";
    ASSERT_TRUE(WaitFor([&] { return FocusedTitle() == "Firmware Setup"; })) << FocusedTitle();
    Keys({"Return"});
    ASSERT_TRUE(WaitFor([&] { return !Shown("Firmware Setup"); })) << "the result box stayed";
    ASSERT_TRUE(WaitFor([&] { return FocusedTitle() == "KIVO II Ver 1.70"; })) << FocusedTitle();

    // The window manager closes the window (Alt+F4); the program ends well.
    Keys({"alt+F4"});
    EXPECT_EQ(window.WaitFor(kWaitSeconds * 1000), std::optional<int>(0));
    EXPECT_EQ(sim->Stop(), 0);
}

}  // namespace
}  // namespace kivo
