// kivo-cli upload with a device path as its port: a terminal is a serial
// line (printer-sim on the other side of a pseudo-terminal), its speed comes
// from --baud, and a path that is no serial or parallel device is refused
// with exit status 64 and what the path is instead.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <grp.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <termios.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "platform/posix/unique_fd.h"
#include "tests/support/child_process.h"
#include "tests/support/json_lines.h"
#include "tests/support/pseudo_terminal.h"
#include "tests/support/run_process.h"
#include "tests/support/upload_world.h"

namespace kivo {
namespace {

using test::Bytes;
using test::Json;
using test::Pattern;

const std::string kCli = KIVO_CLI_PATH;
const std::string kSim = PRINTER_SIM_PATH;

class UploadDevicePathE2ETest : public ::testing::Test, protected test::UploadWorld {
protected:
    UploadDevicePathE2ETest() : UploadWorld(kCli, kSim) {}

    Bytes image = Pattern(2 * 1024 * 1024, 5);
    std::string image_path = dir.Write("firmware.BIN", image);
};

TEST_F(UploadDevicePathE2ETest, ATerminalPathIsASerialLine) {
    // One path the settings name (COM3) and one they do not.
    const std::string unnamed = dir.File("ttyOTHER");
    auto sim = StartSim({"--serial", Tty(), "--serial", unnamed}, 2);
    ASSERT_TRUE(sim->ready()) << SimOutput();
    const struct {
        const char* name;
        std::string path;
        std::string engine_port;  // empty: any COM name taken for the run
        std::string in_messages;
    } cases[] = {
        {"named by the settings", Tty(), "COM3", "COM3 (" + Tty() + ")"},
        {"named by nothing", unnamed, "", unnamed},
    };
    int seq = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto r = Upload(c.path, 3, image_path, {"--baud", "115200", "--json"});
        ASSERT_EQ(r.exit_status, 0) << r.err;
        ++seq;
        EXPECT_EQ(Stored(seq, 3), test::Window(image, 0x1F0000, 0x8000));  // the serial window of kind 3
        std::string bad;
        const auto lines = test::ParseJsonLines(r.out, bad);
        ASSERT_FALSE(lines.empty());
        const Json& result = lines.back();
        EXPECT_EQ(result["device"], c.path);
        EXPECT_EQ(result["port"], c.path);
        const std::string engine_port = result.value("engine_port", "");
        if (c.engine_port.empty()) {
            EXPECT_EQ(engine_port.rfind("COM", 0), 0u) << engine_port;
        } else {
            EXPECT_EQ(engine_port, c.engine_port);
        }
    }
    EXPECT_EQ(test::ReadLines(log).size(), 2u);

    // Where the simulator's line is gone, nothing is left to open.
    const auto r = Upload(dir.File("ttyNOBODY"), 3, image_path);
    EXPECT_EQ(r.exit_status, 64);
    EXPECT_EQ(sim->Stop(), 0);
}

TEST_F(UploadDevicePathE2ETest, TheSpeedOfBaudIsTheLinesSpeed) {
    // The test holds the line and answers nothing: while the tool probes,
    // the line has the speed it was given.
    test::PseudoTerminal pty;
    ASSERT_TRUE(pty.ok());
    test::ChildProcess cli({kCli, "upload", "--port", pty.slave_path(), "--baud", "9600", "--kind", "3", image_path},
                           Env(), dir.File("cli.out"));
    speed_t speed = 0;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (speed != B9600 && std::chrono::steady_clock::now() < end && !cli.WaitFor(0).has_value()) {
        const termios t = pty.SlaveSettings();
        speed = cfgetospeed(&t);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_EQ(speed, static_cast<speed_t>(B9600));
    EXPECT_EQ(cli.WaitFor(20000), 3);  // no printer answered
    const std::vector<std::string> out = test::ReadLines(dir.File("cli.out"));
    bool named = false;
    for (const std::string& line : out) {
        named = named || line.find("nothing answered the probe on " + pty.slave_path()) != std::string::npos;
    }
    EXPECT_TRUE(named) << "the message names the device";
}

TEST_F(UploadDevicePathE2ETest, TheLineSettingsFoundBeforeTheUploadAreBackAfterIt) {
    // The line is someone's console (stty 38400 icanon echo -crtscts); the
    // upload sets 115200, raw and CTS flow control for its own time only.
    auto sim = StartSim({"--serial", Tty()});
    ASSERT_TRUE(sim->ready()) << SimOutput();
    const std::string node = std::filesystem::canonical(Tty()).string();
    win::posix::UniqueFd console(::open(node.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC));
    ASSERT_TRUE(console.IsValid()) << node << ": " << errno;
    termios found{};
    ASSERT_EQ(::tcgetattr(console.Get(), &found), 0);
    found = test::PseudoTerminal::ConsoleSettings(found);
    ASSERT_EQ(::tcsetattr(console.Get(), TCSANOW, &found), 0);

    const auto r = Upload(node, 3, image_path, {"--baud", "115200"});
    ASSERT_EQ(r.exit_status, 0) << r.err;
    EXPECT_EQ(Stored(1, 3), test::Window(image, 0x1F0000, 0x8000));

    termios after{};
    ASSERT_EQ(::tcgetattr(console.Get(), &after), 0);
    EXPECT_EQ(::cfgetospeed(&after), static_cast<speed_t>(B38400));
    EXPECT_NE(after.c_lflag & ICANON, 0u);
    EXPECT_NE(after.c_lflag & ECHO, 0u);
    EXPECT_EQ(after.c_cflag & CRTSCTS, 0u);
    EXPECT_EQ(after.c_iflag, found.c_iflag);
    EXPECT_EQ(after.c_oflag, found.c_oflag);
    EXPECT_EQ(after.c_cflag, found.c_cflag);
    EXPECT_EQ(after.c_lflag, found.c_lflag);
    EXPECT_EQ(sim->Stop(), 0);
}

TEST_F(UploadDevicePathE2ETest, ATerminalAnotherProgramHoldsIsBusyByTheOpensOwnError) {
    test::PseudoTerminal line;
    ASSERT_TRUE(line.ok());
    win::posix::UniqueFd holder(::open(line.slave_path().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC));
    ASSERT_EQ(::flock(holder.Get(), LOCK_EX | LOCK_NB), 0);
    const auto r = Upload(line.slave_path(), 3, image_path, {"--no-log"});
    EXPECT_EQ(r.exit_status, 1) << r.err;
    EXPECT_NE(r.err.find("kivo-cli: cannot open the port " + line.slave_path() + ": busy, held by another program"),
              std::string::npos)
        << r.err;
}

TEST_F(UploadDevicePathE2ETest, APathThatIsNoSerialOrParallelDeviceIsRefused) {
    const std::string fifo = dir.File("fifo");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const struct {
        const char* name;
        std::string path;
        std::string message;
    } cases[] = {
        {"no such file", dir.File("ttyUSB9"), "no such file or device"},
        {"a regular file", image_path, "a regular file, not a device"},
        {"a directory", dir.path().string(), "a directory, not a device"},
        {"a named pipe", fifo, "a named pipe, not a device"},
        {"another kind of device", "/dev/null", "neither a terminal nor a parallel printer port"},
        {"below a file", image_path + "/tty", "a part of the path is not a directory"},
        {"relative path to nothing", "dev/ttyUSB0", "no such file or device"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto r = Upload(c.path, 1, image_path);
        EXPECT_EQ(r.exit_status, 64) << r.err;
        EXPECT_EQ(r.err.rfind("kivo-cli: --port " + c.path + ": ", 0), 0u) << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    }
    EXPECT_FALSE(std::filesystem::exists(log));
}

TEST_F(UploadDevicePathE2ETest, ATerminalTheUserMayNotOpenSaysWhichGroupToJoin) {
    // A serial adapter as udev leaves it: root:dialout, mode 660. kivo-cli runs
    // as the user nobody without groups, as an operator not yet in dialout.
    if (::geteuid() != 0) {
        GTEST_FAIL() << "needs root to hand the terminal to group dialout and run as nobody";
    }
    test::PseudoTerminal line;
    const group* dialout = ::getgrnam("dialout");
    ASSERT_NE(dialout, nullptr) << "no group dialout on this system";
    ASSERT_EQ(::chown(line.slave_path().c_str(), 0, dialout->gr_gid), 0);
    ASSERT_EQ(::chmod(line.slave_path().c_str(), 0660), 0);
    ASSERT_EQ(::chmod(dir.path().c_str(), 0711), 0);
    ASSERT_EQ(::chmod(conf.c_str(), 0644), 0);
    ASSERT_EQ(::chmod(image_path.c_str(), 0644), 0);
    const auto r = test::RunProcess({"/usr/bin/setpriv", "--reuid=65534", "--regid=65534",
                                     "--clear-groups", kCli, "upload", "--port", line.slave_path(),
                                     "--kind", "1", "--no-log", image_path},
                                    Env());
    EXPECT_EQ(r.exit_status, 64) << r.err;
    EXPECT_NE(r.err.find("kivo-cli: --port " + line.slave_path() +
                         ": permission denied: the device belongs to group dialout; add yourself "
                         "with: sudo usermod -aG dialout $USER, then log in again"),
              std::string::npos)
        << r.err;
}

}  // namespace
}  // namespace kivo
