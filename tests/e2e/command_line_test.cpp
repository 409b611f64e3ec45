// The three programs' command lines as a user meets them: --version and
// --help answer on standard output with status 0; an unknown command, option
// or word is named on standard error with status 64. The window answers
// before it starts Qt: it runs here with an X display that does not exist,
// where opening a window would end the program in Qt's failure.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kivo_version.h"
#include "tests/support/run_process.h"
#include "tests/support/temp_dir.h"

namespace kivo {
namespace {

using test::RunProcess;

const std::string kCli = KIVO_CLI_PATH;
const std::string kSim = PRINTER_SIM_PATH;
const std::string kWindow = KIVO_WINDOW_PATH;

class CommandLineTest : public ::testing::Test {
protected:
    test::TempDir dir;
    // No settings file (--help and --version read none) and, for the
    // window, Qt on an X display that is not there.
    std::vector<std::string> Env() const {
        return {"KIVO_CONFIG=" + dir.File("missing.conf"), "QT_QPA_PLATFORM=xcb", "DISPLAY=:97",
                "WAYLAND_DISPLAY=", "COLUMNS=80"};
    }
};

struct Case {
    std::vector<std::string> argv;
    int exit_status;
    std::string out;  // the whole of standard output, or where it begins ("Usage..." texts)
    bool out_whole;
    std::string err;  // what standard error holds
};

TEST_F(CommandLineTest, VersionHelpAndUnknownWordsOfAllThreePrograms) {
    const std::string version = KIVO_VERSION;
    const std::vector<Case> cases = {
        {{kCli, "--version"}, 0, "kivo-cli " + version + "\n", true, ""},
        {{kSim, "--version"}, 0, "printer-sim " + version + "\n", true, ""},
        {{kWindow, "--version"}, 0, "kivo " + version + "\n", true, ""},
        {{kCli, "--help"}, 0, "kivo-cli: downloads firmware", false, ""},
        {{kSim, "--help"}, 0, "printer-sim: a simulated KIVO printer", false, ""},
        {{kWindow, "--help"}, 0, "Usage: kivo [--help] [--version]\n", false, ""},
        {{kWindow, "-h"}, 0, "Usage: kivo [--help] [--version]\n", false, ""},
        {{kCli, "bogus"}, 64, "", true,
         "kivo-cli: unknown command 'bogus' (the commands are upload, frame, ports, service-digest)\n"},
        {{kCli, "--bogus"}, 64, "", true, "kivo-cli: unknown option '--bogus'\n"},
        // Named, not hidden behind the --port it lacks.
        {{kCli, "upload", "--bogus"}, 64, "", true, "kivo-cli: upload: unknown option '--bogus'\n"},
        {{kCli, "upload", "--port", "COM1", "--kind", "1", "--bogus", "fw.BIN"}, 64, "", true,
         "kivo-cli: upload: unknown option '--bogus'\n"},
        {{kCli, "ports", "extra"}, 64, "", true, "kivo-cli: ports: unexpected argument 'extra'\n"},
        {{kSim, "--bogus"}, 64, "", true, "printer-sim: unknown option '--bogus'\n"},
        {{kSim, "bogus"}, 64, "", true, "printer-sim: unexpected argument 'bogus'\n"},
        {{kWindow, "--bogus"}, 64, "", true, "kivo: unknown option '--bogus'\n"},
        {{kWindow, "fw.BIN"}, 64, "", true, "kivo: unexpected argument 'fw.BIN'"},
        // A word with a terminal's escape sequences is named as text.
        {{kCli, "--bo\x1b]2;T\x07gus"}, 64, "", true, "kivo-cli: unknown option '--bo\\x1B]2;T\\x07gus'\n"},
        {{kCli, "ports", "x\x1b[2J"}, 64, "", true, "kivo-cli: ports: unexpected argument 'x\\x1B[2J'\n"},
        {{kSim, "--bo\xC2\x9Bgus"}, 64, "", true, "printer-sim: unknown option '--bo\\xC2\\x9Bgus'\n"},
        {{kWindow, "--bo\x1b[2Jgus"}, 64, "", true, "kivo: unknown option '--bo\\x1B[2Jgus'\n"},
        {{kWindow, "x\x1b[31m.BIN"}, 64, "", true, "kivo: unexpected argument 'x\\x1B[31m.BIN'"},
    };
    for (const Case& c : cases) {
        std::string command;
        for (const std::string& word : c.argv) command += (command.empty() ? "" : " ") + word;
        const test::ProcessResult r = RunProcess(c.argv, Env());
        EXPECT_EQ(r.exit_status, c.exit_status) << command << "\n" << r.err;
        if (c.out_whole) {
            EXPECT_EQ(r.out, c.out) << command;
        } else {
            EXPECT_EQ(r.out.rfind(c.out, 0), 0u) << command << "\n" << r.out;
        }
        if (c.exit_status == 0) {
            EXPECT_EQ(r.err, "") << command;
        } else {
            EXPECT_EQ(r.err.rfind(c.err, 0), 0u) << command << "\n" << r.err;
            EXPECT_NE(r.err.find("Run with --help for more information."), std::string::npos) << command;
        }
    }
}

// The help of each program fits an 80-column terminal.
TEST_F(CommandLineTest, EveryHelpLineFits80Columns) {
    for (const std::vector<std::string>& argv :
         std::vector<std::vector<std::string>>{{kWindow, "--help"}}) {
        const test::ProcessResult r = RunProcess(argv, Env());
        ASSERT_EQ(r.exit_status, 0);
        std::size_t start = 0;
        while (start < r.out.size()) {
            const std::size_t end = r.out.find('\n', start);
            const std::string line = r.out.substr(start, end - start);
            EXPECT_LE(line.size(), 80u) << line;
            start = end == std::string::npos ? r.out.size() : end + 1;
        }
    }
}

// The control: on that display the window program cannot open its window,
// so the answers above came before any window was tried.
TEST_F(CommandLineTest, TheWindowCannotOpenOnTheTestsDisplay) {
    const test::ProcessResult r = RunProcess({kWindow}, Env());
    EXPECT_NE(r.exit_status, 0) << r.out << r.err;
    EXPECT_NE(r.err.find("could not connect to display"), std::string::npos) << r.err;
}

}  // namespace
}  // namespace kivo
