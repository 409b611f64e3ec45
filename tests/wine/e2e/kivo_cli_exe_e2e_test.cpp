// kivo-cli.exe, the Windows build, run under wine against the Linux
// printer-sim: over TCP on loopback, and over a COM port that is wine's link
// (dosdevices/comN) to the simulator's pseudo-terminal. What the simulated
// printer stored equals the file's window byte for byte, and the faults give
// the same exit statuses as on Linux; a run to several printers stops in
// two steps at Ctrl+C.
//
// This program runs on Linux; the Windows build's ctest starts it with
// KIVO_WINE (the wine loader), WINEPREFIX (the prefix its fixture keeps
// running) and KIVO_CLI_EXE in the environment. Each test has its own
// loopback address or COM port, so they run in parallel.
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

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
using test::Pattern;
using test::ProcessResult;
using test::SimProcess;
using test::Window;

const std::string kSim = PRINTER_SIM_PATH;

class KivoCliExeTest : public ::testing::Test {
protected:
    void SetUp() override {
        wine = Env("KIVO_WINE");
        prefix = Env("WINEPREFIX");
        exe = Env("KIVO_CLI_EXE");
        ASSERT_FALSE(wine.empty() || prefix.empty() || exe.empty())
            << "started without KIVO_WINE, WINEPREFIX and KIVO_CLI_EXE: run it through the "
               "Windows build's ctest";
        // No [ports] section: on Windows COMn is the system's own name.
        const std::string text = "[log]\npath = " + WinePath(log) + "\n" +
                                 test::DevelopmentServiceSection();
        conf = dir.Write("kivo.conf", Bytes(text.begin(), text.end()));
        // The simulator, a Linux program, takes no drive letters: it reads
        // the same answer mask from a file of its own.
        const std::string service = test::DevelopmentServiceSection();
        sim_conf = dir.Write("sim.conf", Bytes(service.begin(), service.end()));
    }

    // wine's name for COMn: the link the simulator's line is made at.
    std::string ComLink(int n) const { return prefix + "/dosdevices/com" + std::to_string(n); }

    std::unique_ptr<SimProcess> StartSim(std::vector<std::string> args) {
        args.insert(args.end(), {"--store", store});
        auto sim = std::make_unique<SimProcess>(kSim, args, std::vector<std::string>{"KIVO_CONFIG=" + sim_conf},
                                                dir.File("sim.log"), 1);
        EXPECT_TRUE(sim->ready()) << "printer-sim did not start";
        return sim;
    }

    ProcessResult Upload(const std::string& port, int kind, const std::string& file,
                         const std::vector<std::string>& extra = {}) const {
        std::vector<std::string> argv = {wine, exe, "upload", "--port", port, "--kind",
                                         std::to_string(kind)};
        argv.insert(argv.end(), extra.begin(), extra.end());
        argv.push_back(WinePath(file));
        return test::RunProcess(argv, {"KIVO_CONFIG=" + WinePath(conf), "WINEDEBUG=-all"});
    }

    Bytes Stored(int seq, int kind) const {
        return test::ReadAll(store + "/frame-000" + std::to_string(seq) + "-kind" +
                             std::to_string(kind) + ".bin");
    }

    std::string wine, prefix, exe;
    test::TempDir dir;
    std::string log = dir.File("log/FW_LOG.TXT");
    std::string store = dir.File("store");
    std::string conf;      // kivo-cli.exe's
    std::string sim_conf;  // printer-sim's
    Bytes image = Pattern(2 * 1024 * 1024, 7);
    std::string image_path = dir.Write("firmware image.BIN", image);
};

TEST_F(KivoCliExeTest, NetworkUploadStoresTheWindowAndLogsOneLine) {
    auto sim = StartSim({"--tcp", "127.0.25.1"});
    const auto r = Upload("127.0.25.1", 4, image_path);
    ASSERT_EQ(r.exit_status, 0) << r.out << r.err;
    EXPECT_EQ(test::FirstDifference(Stored(1, 4), Window(image, 0x180000, 0x70000)), "");
    const auto lines = test::ReadLines(log);
    ASSERT_EQ(lines.size(), 1u);
    // The log names the file as the operator gave it, CR LF ended.
    EXPECT_EQ(lines[0].rfind(WinePath(image_path) + " 4/5 ", 0), 0u) << lines[0];
    EXPECT_EQ(lines[0].back(), '\r');
    EXPECT_EQ(sim->Stop(), 0);
}

// wine passes no baud rate to the pseudo-terminal's pace (the simulator reads
// as fast as the bytes come), so this shows the bytes and the handshake on a
// real COM port, not the line's timing.
TEST_F(KivoCliExeTest, SerialFirmwareAndFontOverAComPort) {
    auto sim = StartSim({"--serial", ComLink(7)});
    auto r = Upload("COM7", 3, image_path, {"--baud", "115200"});
    ASSERT_EQ(r.exit_status, 0) << r.out << r.err;
    EXPECT_EQ(test::FirstDifference(Stored(1, 3), Window(image, 0x1F0000, 0x8000)), "");

    const Bytes font = Pattern(30000, 9);
    const std::string font_path = dir.Write("font.fnt", font);
    r = Upload("COM7", 6, font_path, {"--baud", "9600"});
    ASSERT_EQ(r.exit_status, 0) << r.out << r.err;
    EXPECT_EQ(test::FirstDifference(Stored(2, 6), font), "");
    EXPECT_EQ(test::ReadLines(log).size(), 2u);
}

TEST_F(KivoCliExeTest, EachFaultGivesItsExitStatusAndNoLogLine) {
    const struct {
        const char* name;
        std::vector<std::string> sim_args;
        std::string port;
        int kind;
        int status;
        std::string reason;   // the JSON result's
        std::string message;  // what standard error says, after "kivo-cli: "
    } cases[] = {
        {"silent printer", {"--tcp", "127.0.25.2", "--silent"}, "127.0.25.2", 1, 3, "no-probe-answer",
         "communication error: nothing answered the probe on 127.0.25.2 port 9100"},
        {"wrong answer", {"--tcp", "127.0.25.2", "--bad-answer"}, "127.0.25.2", 2, 3, "wrong-challenge-answer",
         "communication error: the printer on 127.0.25.2 port 9100 answered the probe, but its answer to "
         "the challenge is wrong: the answer mask of the settings is not the one this printer uses; check "
         "[service] answer-mask in " + WinePath(conf)},
        {"connection dropped in the frame", {"--tcp", "127.0.25.2", "--cut-after", "20000"},
         "127.0.25.2", 1, 4, "", "communication error: the frame could not be transmitted on 127.0.25.2"},
        {"nobody listening", {}, "127.0.25.3", 1, 3, "connection-refused",
         "communication error: the connection to 127.0.25.3 port 9100 was refused"},
        {"serial frame refused", {"--serial", "@com", "--nak"}, "COM8", 3, 4, "frame-refused",
         "communication error: the printer on COM8 did not accept the frame"},
        {"silent printer on a COM port", {"--serial", "@com", "--silent"}, "COM8", 1, 3, "no-probe-answer",
         "communication error: nothing answered the probe on COM8"},
        {"wrong answer on a COM port", {"--serial", "@com", "--bad-answer"}, "COM8", 1, 3,
         "wrong-challenge-answer", "communication error: the printer on COM8 answered the probe, but"},
        {"COM port missing", {}, "COM9", 1, 1, "port-open-failed", "cannot open the port COM9"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<SimProcess> sim;
        if (!c.sim_args.empty()) {
            std::vector<std::string> args = c.sim_args;
            for (std::string& a : args) {
                if (a == "@com") {
                    a = ComLink(8);
                }
            }
            sim = StartSim(args);
        }
        const auto r = Upload(c.port, c.kind, image_path, {"--json"});
        EXPECT_EQ(r.exit_status, c.status) << r.out << r.err;
        EXPECT_NE(r.err.find("kivo-cli: " + c.message), std::string::npos) << r.err;
        // A cut connection may show as a failed write or as bytes not taken.
        if (!c.reason.empty()) {
            EXPECT_NE(r.out.find("\"reason\":\"" + c.reason + "\""), std::string::npos) << r.out;
        }
        EXPECT_FALSE(std::filesystem::exists(log)) << "a failure must leave no log line";
        if (sim) {
            EXPECT_EQ(sim->Stop(), 0);
        }
    }
}

std::string ProgramOf(pid_t pid) {
    std::ifstream comm("/proc/" + std::to_string(pid) + "/comm");
    std::string name;
    std::getline(comm, name);
    return name;
}

// `pid` and the processes below it, nearest first, with their program names
// (wine's loader becomes the Windows program in the same process).
std::vector<std::pair<pid_t, std::string>> ProcessTree(pid_t pid) {
    std::vector<std::pair<pid_t, std::string>> found = {{pid, ProgramOf(pid)}};
    for (std::size_t i = 0; i < found.size(); ++i) {
        const pid_t p = found[i].first;
        std::ifstream children("/proc/" + std::to_string(p) + "/task/" + std::to_string(p) + "/children");
        for (pid_t child; children >> child;) {
            found.emplace_back(child, ProgramOf(child));
        }
    }
    return found;
}

std::string TextOf(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

template <class Ready>
bool Within(int seconds, Ready ready) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (!ready()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return true;
}

// Ctrl+C as wine delivers it (the terminal's SIGINT becomes the console's
// CTRL_C_EVENT): the first starts no further upload and leaves the running
// one alone, the second ends it; the report records both.
TEST_F(KivoCliExeTest, CtrlCInTwoStepsLeavesTheRunningUploadThenEndsIt) {
    auto first = StartSim({"--tcp", "127.0.25.20", "--stall"});
    const std::string out = dir.File("cli.out");
    const std::string report = dir.File("report.json");
    // The loader itself, not wine-run, which hands the output on only at
    // the end: the test reads it while the run goes.
    const std::string loader = Env("KIVO_WINE_LOADER");
    ASSERT_FALSE(loader.empty()) << "started without KIVO_WINE_LOADER";
    test::ChildProcess cli({loader, exe, "upload", "--port", "127.0.25.20", "--port", "127.0.25.21", "--jobs", "1",
                            "--kind", "4", "--no-log", "--report", WinePath(report), WinePath(image_path)},
                           {"KIVO_CONFIG=" + WinePath(conf), "WINEDEBUG=-all"}, out);
    ASSERT_TRUE(Within(60, [&] { return TextOf(out).find("127.0.25.20: sending the frame") != std::string::npos; }))
        << TextOf(out);
    // kivo-cli.exe's own process: wine's loader became it. (Its uploads are
    // processes wine starts elsewhere, not below it.)
    pid_t parent = -1;
    for (const auto& [pid, name] : ProcessTree(cli.pid())) {
        if (name == "kivo-cli.exe") {
            parent = pid;
            break;
        }
    }
    ASSERT_GT(parent, 0);

    ::kill(parent, SIGINT);
    ASSERT_TRUE(Within(20, [&] { return TextOf(out).find("Ctrl+C: stopping: no further upload starts") !=
                                        std::string::npos; }))
        << TextOf(out);
    EXPECT_FALSE(cli.WaitFor(1000).has_value()) << "the running upload was not let run";
    ::kill(parent, SIGINT);
    EXPECT_EQ(cli.WaitFor(30000), 130) << TextOf(out);

    const std::string text = TextOf(out);
    EXPECT_NE(text.find("Ctrl+C: stopping the 1 upload still running now"), std::string::npos) << text;
    const std::string json = TextOf(report);
    EXPECT_NE(json.find(R"("stopped_by":"Ctrl+C","exit_status":130)"), std::string::npos) << json;
    // Only TerminateProcess gives a child without a console Ctrl+C's status.
    EXPECT_NE(json.find(R"("message":"ended without a result: stopped by Ctrl+C)"), std::string::npos) << json;
    EXPECT_NE(json.find(R"("port":"127.0.25.21","device":null,"result":null,"exit_status":130)"), std::string::npos)
        << json;
    EXPECT_NE(json.find(R"("reason":"not-started")"), std::string::npos) << json;
}

}  // namespace
}  // namespace kivo
