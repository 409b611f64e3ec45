// kivo-cli upload against printer-sim, both run as programs: what the
// simulated printer stored equals the file's window byte for byte, each fault
// gives its exit status, and the log holds a line for each success only.
// Each test has its own loopback address and folder, so they run in parallel.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "tests/support/json_lines.h"
#include "tests/support/run_process.h"
#include "tests/support/sim_process.h"
#include "tests/support/temp_dir.h"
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

// One test's world (tests/support/upload_world.h) and a 2 MiB sample image.
class UploadE2ETest : public ::testing::Test, protected test::UploadWorld {
protected:
    UploadE2ETest() : UploadWorld(kCli, kSim) {}

    Bytes image = Pattern(2 * 1024 * 1024, 7);
    std::string image_path = dir.Write("firmware image.BIN", image);

    std::unique_ptr<SimProcess> StartSim(std::vector<std::string> args, int ready_lines = 1) {
        auto sim = UploadWorld::StartSim(std::move(args), ready_lines);
        EXPECT_TRUE(sim->ready()) << "printer-sim did not start";
        return sim;
    }
};

TEST_F(UploadE2ETest, NetworkUploadStoresTheWindowAndLogsOneLine) {
    auto sim = StartSim({"--tcp", "127.0.0.11"});
    const std::size_t sim_fds = sim->OpenDescriptors();
    const auto r = Upload("127.0.0.11", 4, image_path);
    ASSERT_EQ(r.exit_status, 0) << r.err;
    EXPECT_EQ(Stored(1, 4), Window(image, 0x180000, 0x70000));
    const auto lines = test::ReadLines(log);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].rfind(image_path + " 4/5 ", 0), 0u) << lines[0];
    EXPECT_EQ(lines[0].back(), '\r');  // CR LF endings
    EXPECT_EQ(test::ReadLines(store + "/frames.jsonl").size(), 1u);
    EXPECT_EQ(sim->OpenDescriptors(), sim_fds);  // the connection is gone again
    EXPECT_EQ(sim->Stop(), 0);
}

TEST_F(UploadE2ETest, SerialFirmwareAndFontOverAPseudoTerminal) {
    // Unpaced, so that the firmware acknowledgement arrives within the read
    // window: a paced simulator would still be reading buffered bytes then.
    auto sim = StartSim({"--serial", Tty()});
    auto r = Upload("COM3", 3, image_path, {"--baud", "115200"});
    ASSERT_EQ(r.exit_status, 0) << r.err;
    EXPECT_EQ(Stored(1, 3), Window(image, 0x1F0000, 0x8000));  // the serial window of kind 3

    const Bytes font = Pattern(30000, 9);
    const std::string font_path = dir.Write("font.fnt", font);
    r = Upload("COM3", 6, font_path, {"--baud", "9600"});
    ASSERT_EQ(r.exit_status, 0) << r.err;
    EXPECT_EQ(Stored(2, 6), font);
    EXPECT_EQ(test::ReadLines(log).size(), 2u);
}

// printer-sim puts its line's link only where nothing is: a file, a link or
// a folder at the path is refused by name and left as it was.
TEST_F(UploadE2ETest, TheLinesPathIsNeverReplaced) {
    const std::string notes = dir.Write("notes.txt", {'k', 'e', 'e', 'p', '\n'});
    const std::string link = dir.File("link");
    std::filesystem::create_symlink(notes, link);
    const std::string folder = dir.File("folder");
    std::filesystem::create_directory(folder);
    const struct {
        std::string option;
        std::string path;
        std::string there;
    } cases[] = {
        {"--serial", notes, "a regular file"},
        {"--serial", link, "a symbolic link to " + notes},
        {"--parallel", folder, "a folder"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.there);
        auto sim = UploadWorld::StartSim({c.option, c.path});
        EXPECT_FALSE(sim->ready());
        EXPECT_NE(sim->Stop(), 0);
        EXPECT_NE(SimOutput().find("printer-sim: " + c.option + " " + c.path + ": " + c.there +
                                   " is there already; printer-sim makes its line's link only where "
                                   "nothing is, and replaces nothing: give a path that does not exist"),
                  std::string::npos)
            << SimOutput();
        EXPECT_EQ(test::ReadAll(notes), Bytes({'k', 'e', 'e', 'p', '\n'}));
        EXPECT_TRUE(std::filesystem::is_symlink(link));
        EXPECT_EQ(std::filesystem::read_symlink(link), notes);
        EXPECT_TRUE(std::filesystem::is_directory(folder));
    }
}

// At its end printer-sim removes its own link, and only while it is its own:
// a link whose place another file took in the meantime, or that now points
// elsewhere, is left alone.
TEST_F(UploadE2ETest, OnlyItsOwnLinkIsRemovedAtTheEnd) {
    auto sim = StartSim({"--serial", Tty()});
    EXPECT_TRUE(std::filesystem::is_symlink(Tty()));
    EXPECT_EQ(sim->Stop(), 0);
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(Tty())));

    const std::string other = dir.File("ttyOTHER");
    std::filesystem::create_symlink("/dev/null", other);
    const struct {
        const char* what;
        std::function<void(const std::string&)> replace;
        std::function<void(const std::string&)> check;
    } cases[] = {
        {"a regular file",
         [&](const std::string& path) {
             std::filesystem::remove(path);
             dir.Write(std::filesystem::path(path).filename().string(), {'m', 'i', 'n', 'e'});
         },
         [](const std::string& path) { EXPECT_EQ(test::ReadAll(path), Bytes({'m', 'i', 'n', 'e'})); }},
        {"a link elsewhere",
         [&](const std::string& path) { std::filesystem::rename(other, path); },
         [](const std::string& path) { EXPECT_EQ(std::filesystem::read_symlink(path), "/dev/null"); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove(Tty());
        sim = StartSim({"--serial", Tty()});
        ASSERT_TRUE(std::filesystem::is_symlink(Tty()));
        c.replace(Tty());
        EXPECT_EQ(sim->Stop(), 0);
        c.check(Tty());
    }
}

TEST_F(UploadE2ETest, ParallelPortOverAPseudoTerminal) {
    auto sim = StartSim({"--parallel", Lp()});
    const auto r = Upload("LPT2", 2, image_path, {"--no-log"});
    ASSERT_EQ(r.exit_status, 0) << r.err;
    EXPECT_EQ(Stored(1, 2), Window(image, 0x1B0000, 0x40000));
    EXPECT_FALSE(std::filesystem::exists(log));  // --no-log
}

TEST_F(UploadE2ETest, EachFaultGivesItsExitStatusAndNoLogLine) {
    const struct {
        const char* name;
        std::vector<std::string> sim_args;
        std::string port;
        int kind;
        int status;
    } cases[] = {
        {"silent printer", {"--tcp", "127.0.0.12", "--silent"}, "127.0.0.12", 1, 3},
        {"wrong answer", {"--tcp", "127.0.0.12", "--bad-answer"}, "127.0.0.12", 2, 3},
        {"slow to take the connection", {"--tcp", "127.0.0.12", "--accept-delay", "400"}, "127.0.0.12", 1, 3},
        {"connection dropped in the frame", {"--tcp", "127.0.0.12", "--cut-after", "20000"}, "127.0.0.12", 1, 4},
        {"connection dropped in the frame's last KiB", {"--tcp", "127.0.0.12", "--cut-after", "1048000"},
         "127.0.0.12", 7, 4},
        {"printer stops reading", {"--tcp", "127.0.0.12", "--stall"}, "127.0.0.12", 4, 4},
        {"serial frame refused", {"--serial", "@tty"}, "COM3", 3, 4},
        {"serial line hung up", {"--serial", "@tty", "--cut-after", "5000"}, "COM3", 1, 4},
        {"nobody listening", {}, "127.0.0.13", 1, 3},
        {"serial port missing", {}, "COM5", 1, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<SimProcess> sim;
        if (!c.sim_args.empty()) {
            std::vector<std::string> args = c.sim_args;
            for (std::string& a : args) {
                if (a == "@tty") {
                    a = Tty();
                }
            }
            if (std::string(c.name) == "serial frame refused") {
                args.push_back("--nak");
            }
            sim = StartSim(args);
        }
        const auto r = Upload(c.port, c.kind, image_path);
        EXPECT_EQ(r.exit_status, c.status) << r.err;
        EXPECT_NE(r.err.find("kivo-cli: "), std::string::npos);
        EXPECT_FALSE(std::filesystem::exists(log)) << "a failure must leave no log line";
        if (sim) {
            EXPECT_EQ(sim->Stop(), 0);
        }
    }
}

// Each way an upload can fail is told apart: on standard error in words that
// name the port (on the network the address and port 9100) and, for a wrong
// answer to the challenge, the settings file that gave the mask; in the
// JSON result as a short reason. The exit statuses stay 1, 3 and 4.
TEST_F(UploadE2ETest, EachFailureIsNamedInWordsAndAsItsReason) {
    // A printer whose answer mask is not the one in kivo-cli's settings.
    const std::string other_mask = "[service]\nanswer-mask = 01 02 03 04 05\n";
    const std::string other_conf = dir.Write("other-printer.conf", Bytes(other_mask.begin(), other_mask.end()));
    const struct {
        const char* name;
        std::vector<std::string> sim_args;  // none: no simulator
        std::vector<std::string> sim_env;   // none: kivo-cli's settings
        std::string port;
        int kind;
        int status;
        std::string reason;
        std::string message;
    } cases[] = {
        {"nothing listening", {}, {}, "127.0.0.17", 1, 3, "connection-refused",
         "communication error: the connection to 127.0.0.17 port 9100 was refused: nothing takes print "
         "jobs there"},
        // The test's network namespace has only loopback: no route leads there.
        {"no route to the address", {}, {}, "10.9.8.7", 1, 3, "unreachable",
         "communication error: 10.9.8.7 port 9100 cannot be reached: this computer has no route to that "
         "address"},
        {"silent printer", {"--tcp", "127.0.0.17", "--silent"}, {}, "127.0.0.17", 1, 3, "no-probe-answer",
         "communication error: nothing answered the probe on 127.0.0.17 port 9100: no printer of this "
         "family is there"},
        {"another answer mask", {"--tcp", "127.0.0.17"}, {"KIVO_CONFIG=" + other_conf}, "127.0.0.17", 2, 3,
         "wrong-challenge-answer",
         "communication error: the printer on 127.0.0.17 port 9100 answered the probe, but its answer to "
         "the challenge is wrong: the answer mask of the settings is not the one this printer uses; check "
         "[service] answer-mask in " + conf},
        {"wrong answer", {"--tcp", "127.0.0.17", "--bad-answer"}, {}, "127.0.0.17", 1, 3,
         "wrong-challenge-answer",
         "communication error: the printer on 127.0.0.17 port 9100 answered the probe, but its answer to "
         "the challenge is wrong"},
        {"connection dropped in the frame", {"--tcp", "127.0.0.17", "--cut-after", "20000"}, {}, "127.0.0.17",
         1, 4, "transfer-failed", "communication error: the frame could not be transmitted on 127.0.0.17 port 9100"},
        {"serial printer silent", {"--serial", "@tty", "--silent"}, {}, "COM3", 1, 3, "no-probe-answer",
         "communication error: nothing answered the probe on COM3 ("},
        {"serial frame refused", {"--serial", "@tty", "--nak"}, {}, "COM3", 3, 4, "frame-refused",
         "communication error: the printer on COM3 ("},
        {"serial port missing", {}, {}, "COM5", 1, 1, "port-open-failed", "cannot open the port COM5"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<SimProcess> sim;
        if (!c.sim_args.empty()) {
            std::vector<std::string> args = c.sim_args;
            for (std::string& a : args) {
                if (a == "@tty") a = Tty();
            }
            args.insert(args.end(), {"--store", store});
            std::vector<std::string> env = c.sim_env.empty() ? Env() : c.sim_env;
            sim = std::make_unique<SimProcess>(kSim, args, env, dir.File("sim.log"), 1);
            ASSERT_TRUE(sim->ready()) << "printer-sim did not start";
        }
        const auto r = Upload(c.port, c.kind, image_path, {"--json"});
        EXPECT_EQ(r.exit_status, c.status) << r.err;
        EXPECT_NE(r.err.find("kivo-cli: " + c.message), std::string::npos) << r.err;
        std::string bad;
        const auto results = test::Events(test::ParseJsonLines(r.out, bad), "result");
        EXPECT_EQ(bad, "");
        ASSERT_EQ(results.size(), 1u) << r.out;
        if (c.reason == "transfer-failed" && results[0]["reason"] == "frame-not-taken") {
            // The cut came after the kernel had taken the frame's last
            // bytes: every write went through, and the reset showed in the
            // wait for the printer to take them. Both name it truly.
            EXPECT_NE(results[0]["message"].get<std::string>().find("the printer reset the connection"), std::string::npos)
                << results[0]["message"];
        } else {
            EXPECT_EQ(results[0]["reason"], c.reason);
        }
        EXPECT_EQ(results[0]["exit_status"], c.status);
        EXPECT_EQ(results[0]["result"], -c.status);
        EXPECT_NE(results[0]["message"].get<std::string>().find(c.message), std::string::npos);
        if (sim) {
            EXPECT_EQ(sim->Stop(), 0);
        }
    }
    EXPECT_FALSE(std::filesystem::exists(log)) << "a failure must leave no log line";
}

TEST_F(UploadE2ETest, RefusedInputNeverReachesThePrinter) {
    auto sim = StartSim({"--tcp", "127.0.0.14"});
    const std::string hex = dir.Write("fw.HEX", image);
    const std::string big_font = dir.Write("big.fnt", Bytes(983041, 1));
    const std::string folder = dir.File("store");
    const struct {
        const char* name;
        std::vector<std::string> args;
        int status;
        std::string message;
    } cases[] = {
        {"kind 2 takes no .HEX", {"--port", "127.0.0.14", "--kind", "2", hex}, 66, "not a firmware file"},
        {"font too big", {"--port", "127.0.0.14", "--kind", "6", big_font}, 66, "too big"},
        {"missing file", {"--port", "127.0.0.14", "--kind", "1", dir.File("nope.bin")}, 66, "no such file"},
        {"folder", {"--port", "127.0.0.14", "--kind", "6", folder}, 66, "is a directory"},
        {"unknown port", {"--port", "COM11", "--kind", "1", image_path}, 64, "unknown port 'COM11'"},
        {"not an address", {"--port", "192.168.1", "--kind", "1", image_path}, 64, "unknown port"},
        {"bad speed", {"--port", "COM3", "--baud", "1200", "--kind", "1", image_path}, 64, "--baud"},
        {"kind 9", {"--port", "COM3", "--kind", "9", image_path}, 64, "--kind"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> argv = {kCli, "upload"};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        const auto r = RunProcess(argv, Env());
        EXPECT_EQ(r.exit_status, c.status) << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    }
    EXPECT_FALSE(std::filesystem::exists(store + "/frames.jsonl"));
    // The simulator saw no probe at all.
    std::ifstream sim_log(dir.File("sim.log"));
    std::string text((std::istreambuf_iterator<char>(sim_log)), std::istreambuf_iterator<char>());
    EXPECT_EQ(text.find("frame"), std::string::npos);
}

TEST_F(UploadE2ETest, WithoutAnAnswerMaskTheToolSaysSo) {
    const std::string text = "[log]\npath = " + log + "\n";
    const std::string bare = dir.Write("bare.conf", Bytes(text.begin(), text.end()));
    const auto r = RunProcess({kCli, "upload", "--port", "127.0.0.15", "--kind", "1", image_path},
                              {"KIVO_CONFIG=" + bare});
    EXPECT_EQ(r.exit_status, 78);
    EXPECT_NE(r.err.find("no answer mask"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(bare), std::string::npos) << r.err;
}

}  // namespace
}  // namespace kivo
