// printer-sim serving a device that is there already (--device): kivo-cli
// uploads through a pair of pseudo-terminals joined by socat, one end the
// printer's device and the other the tool's port, as two serial ports joined
// by a cable; what is at a path that is no device is refused by name and left
// as it was; a terminal gets back the settings it was found with; and a
// device served as a USB printer takes the port status of --status-at within
// a frame.
#include <gtest/gtest.h>
#include <termios.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/child_process.h"
#include "tests/support/pseudo_terminal.h"
#include "tests/support/run_process.h"
#include "tests/support/sim_process.h"
#include "tests/support/upload_world.h"

namespace kivo {
namespace {

using test::Bytes;
using test::Pattern;
using test::RunProcess;
using test::SimProcess;
using test::Window;

const std::string kCli = KIVO_CLI_PATH;
const std::string kSim = PRINTER_SIM_PATH;

// Waits up to 10 s for `path` to exist.
bool WaitForPath(const std::string& path) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!std::filesystem::exists(path)) {
        if (std::chrono::steady_clock::now() > end) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

std::size_t Count(const std::string& text, const std::string& part) {
    std::size_t n = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
        ++n;
    }
    return n;
}

class DeviceE2ETest : public ::testing::Test, protected test::UploadWorld {
protected:
    DeviceE2ETest() : UploadWorld(kCli, kSim) {}

    // Waits up to 10 s for printer-sim to have said `text`.
    bool WaitForOutput(const std::string& text) const {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (SimOutput().find(text) == std::string::npos) {
            if (std::chrono::steady_clock::now() > end) {
                return false;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return true;
    }
};

// The printer's end is a terminal printer-sim did not make: the firmware
// frame (acknowledged after its last byte) and a font arrive whole.
TEST_F(DeviceE2ETest, FirmwareAndFontThroughATerminalItFoundThere) {
    const std::string printer_end = dir.File("printer-end");
    const std::string tool_end = dir.File("tool-end");
    test::ChildProcess socat({"/usr/bin/socat", "pty,raw,echo=0,link=" + printer_end,
                              "pty,raw,echo=0,link=" + tool_end},
                             {}, dir.File("socat.log"));
    ASSERT_TRUE(WaitForPath(printer_end) && WaitForPath(tool_end));

    auto sim = StartSim({"--device", printer_end});
    ASSERT_TRUE(sim->ready()) << SimOutput();
    EXPECT_NE(SimOutput().find("printer-sim: serial device at " + printer_end + "\n"), std::string::npos)
        << SimOutput();

    const Bytes image = Pattern(2 * 1024 * 1024, 11);
    const std::string image_path = dir.Write("firmware.BIN", image);
    auto r = Upload(tool_end, 3, image_path, {"--baud", "115200"});
    ASSERT_EQ(r.exit_status, 0) << r.err << SimOutput();
    EXPECT_EQ(Stored(1, 3), Window(image, 0x1F0000, 0x8000));  // the serial window of kind 3

    const Bytes font = Pattern(30000, 12);
    r = Upload(tool_end, 6, dir.Write("font.fnt", font), {"--baud", "115200"});
    ASSERT_EQ(r.exit_status, 0) << r.err << SimOutput();
    ASSERT_EQ(WaitForFrameLines(2, 10000).size(), 2u) << SimOutput();
    EXPECT_EQ(Stored(2, 6), font);
    for (const std::string& line : test::ReadLines(store + "/frames.jsonl")) {
        EXPECT_EQ(test::JsonLineField(line, "link"), "serial") << line;
    }
    EXPECT_EQ(sim->Stop(), 0);
    EXPECT_TRUE(std::filesystem::exists(printer_end));  // its device is left where it was
}

// The far end goes away (socat ends, its pseudo-terminals with it): the
// hang-up is told once, the path is tried again quietly, and once the
// far end is back at the same path printer-sim serves it again.
TEST_F(DeviceE2ETest, ADeviceThatGoesAwayIsServedAgainWhenItIsBack) {
    const std::string printer_end = dir.File("printer-end");
    const std::string tool_end = dir.File("tool-end");
    const std::vector<std::string> socat_args = {"/usr/bin/socat", "pty,raw,echo=0,link=" + printer_end,
                                                 "pty,raw,echo=0,link=" + tool_end};
    auto socat = std::make_unique<test::ChildProcess>(socat_args, std::vector<std::string>{}, dir.File("socat.log"));
    ASSERT_TRUE(WaitForPath(printer_end) && WaitForPath(tool_end));
    auto sim = StartSim({"--device", printer_end});
    ASSERT_TRUE(sim->ready()) << SimOutput();

    socat.reset();  // SIGTERM: its pseudo-terminals close, its links go
    const std::string told = "printer-sim: serial device " + printer_end + ": ";
    ASSERT_TRUE(WaitForOutput(told + "the line was hung up; opening it again every 200 ms\n")) << SimOutput();
    // Long enough for two more tries at the path, which are not told.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));

    socat = std::make_unique<test::ChildProcess>(socat_args, std::vector<std::string>{}, dir.File("socat2.log"));
    ASSERT_TRUE(WaitForPath(printer_end) && WaitForPath(tool_end));
    const std::string back = "printer-sim: serial device " + printer_end + " is served again\n";
    ASSERT_TRUE(WaitForOutput(back)) << SimOutput();
    const Bytes font = Pattern(3000, 14);
    const auto r = Upload(tool_end, 6, dir.Write("font.fnt", font), {"--baud", "115200"});
    ASSERT_EQ(r.exit_status, 0) << r.err << SimOutput();
    ASSERT_EQ(WaitForFrameLines(1, 10000).size(), 1u) << SimOutput();
    EXPECT_EQ(Stored(1, 6), font);
    EXPECT_EQ(sim->Stop(), 0);
    const std::string out = SimOutput();
    EXPECT_EQ(Count(out, told), 1u) << out;
    EXPECT_EQ(Count(out, back), 1u) << out;
}

// Only a device is served; what else is at the path is named, and left as
// it was. A fault that needs a USB printer is refused without one.
TEST_F(DeviceE2ETest, WhatIsNoDeviceIsRefusedByName) {
    const Bytes keep = {'k', 'e', 'e', 'p', '\n'};
    const std::string notes = dir.Write("notes.txt", keep);
    const std::string folder = dir.File("folder");
    std::filesystem::create_directory(folder);
    const std::string missing = dir.File("ttyNONE");
    test::PseudoTerminal terminal;
    ASSERT_TRUE(terminal.ok());
    const std::string serves_only =
        "; printer-sim serves only a device that is there already (a terminal, or a USB printer gadget's node), "
        "and makes or replaces nothing at its path\n";
    const struct {
        std::vector<std::string> args;
        int status;
        std::string message;
    } cases[] = {
        {{"--device", missing}, 1, "printer-sim: --device " + missing + ": nothing is there" + serves_only},
        {{"--device", notes}, 1, "printer-sim: --device " + notes + ": a regular file is there, not a device" +
                                     serves_only},
        {{"--device", "usb:" + folder}, 1,
         "printer-sim: --device " + folder + ": a folder is there, not a device" + serves_only},
        {{"--device", "parallel:/dev/null"}, 1,
         "printer-sim: --device /dev/null: a device that is no terminal is there; a serial line or a parallel "
         "port is served on a terminal only\n"},
        {{"--device", "usb:"}, 64,
         "printer-sim: --device: expected [serial:|parallel:|usb:]PATH, a device's path, not 'usb:'\n"},
        {{"--device", terminal.slave_path(), "--status-at", "100:offline"}, 64,
         "printer-sim: --status-at sets the port status of a USB printer gadget, and no USB device is served: "
         "give one with --device (a gadget's /dev/g_printerN, or usb:PATH)\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        auto sim = StartSim(c.args);
        EXPECT_FALSE(sim->ready());
        EXPECT_EQ(sim->Stop(), c.status);
        EXPECT_NE(SimOutput().find(c.message), std::string::npos) << SimOutput();
    }
    EXPECT_EQ(test::ReadAll(notes), keep);
    EXPECT_TRUE(std::filesystem::is_directory(folder));
    EXPECT_TRUE(std::filesystem::is_empty(folder));
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(missing)));
}

// A terminal is served raw, at --baud's speed, and gets back the settings it
// was found with when printer-sim ends.
TEST_F(DeviceE2ETest, TheTerminalGetsItsSettingsBack) {
    test::PseudoTerminal terminal;
    ASSERT_TRUE(terminal.ok());
    const termios console = test::PseudoTerminal::ConsoleSettings(terminal.SlaveSettings());
    ASSERT_TRUE(terminal.SetSlaveSettings(console));

    auto sim = StartSim({"--device", "serial:" + terminal.slave_path(), "--baud", "9600"});
    ASSERT_TRUE(sim->ready()) << SimOutput();
    const termios served = terminal.SlaveSettings();
    EXPECT_EQ(served.c_lflag & (ICANON | ECHO | ISIG), 0u);
    EXPECT_EQ(served.c_iflag & (IXON | IXOFF | ICRNL), 0u);
    EXPECT_EQ(served.c_cflag & (CSIZE | PARENB | CSTOPB | CRTSCTS | CLOCAL | CREAD), tcflag_t{CS8 | CLOCAL | CREAD});
    EXPECT_EQ(cfgetospeed(&served), speed_t{B9600});
    EXPECT_EQ(cfgetispeed(&served), speed_t{B9600});
    EXPECT_EQ(sim->Stop(), 0);

    const termios back = terminal.SlaveSettings();
    EXPECT_EQ(back.c_iflag, console.c_iflag);
    EXPECT_EQ(back.c_oflag, console.c_oflag);
    EXPECT_EQ(back.c_cflag, console.c_cflag);
    EXPECT_EQ(back.c_lflag, console.c_lflag);
    EXPECT_EQ(cfgetospeed(&back), cfgetospeed(&console));
    EXPECT_EQ(cfgetispeed(&back), cfgetispeed(&console));
}

// A device served as a USB printer: the frame (the USB link's, from kivo-cli
// frame) is taken, the port status is set when 100 bytes are to come and
// ready again at its end; a terminal has no printer status, which is said
// once, not at each of the three tries.
TEST_F(DeviceE2ETest, StatusAtSetsThePortStatusWithinTheFrame) {
    const Bytes font = Pattern(5000, 13);
    const std::string font_path = dir.Write("font.fnt", font);
    const std::string frame_path = dir.File("frame.bin");
    const auto made = RunProcess({kCli, "frame", "--kind", "6", "--link", "usb", font_path, "-o", frame_path});
    ASSERT_EQ(made.exit_status, 0) << made.err;

    test::PseudoTerminal terminal;
    ASSERT_TRUE(terminal.ok());
    auto sim = StartSim({"--device", "usb:" + terminal.slave_path(), "--status-at", "100:paper-out"});
    ASSERT_TRUE(sim->ready()) << SimOutput();
    EXPECT_NE(SimOutput().find("printer-sim: usb device at " + terminal.slave_path() + "\n"), std::string::npos)
        << SimOutput();
    ASSERT_TRUE(terminal.Send(test::ReadAll(frame_path)));
    ASSERT_EQ(WaitForFrameLines(1, 10000).size(), 1u) << SimOutput();
    EXPECT_EQ(Stored(1, 6), font);
    EXPECT_EQ(test::JsonLineField(test::ReadLines(store + "/frames.jsonl").at(0), "link"), "usb");
    EXPECT_EQ(sim->Stop(), 0);

    const std::string out = SimOutput();
    const std::size_t set = out.find("printer-sim: usb port status paper-out with 100 bytes of the frame to come\n");
    const std::size_t ready = out.find("printer-sim: usb port status ready\n");
    const std::size_t frame = out.find("printer-sim: usb frame kind 6, 5000 bytes, header ok, checksum ok\n");
    EXPECT_NE(set, std::string::npos) << out;
    EXPECT_NE(ready, std::string::npos) << out;
    EXPECT_LT(set, ready) << out;
    EXPECT_NE(frame, std::string::npos) << out;
    EXPECT_EQ(Count(out, "printer-sim: cannot set the printer status on " + terminal.slave_path() + ": "), 1u)
        << out;
}

}  // namespace
}  // namespace kivo
