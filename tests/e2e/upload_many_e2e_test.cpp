// kivo-cli upload to several printers at once: five printer-sim printers
// (three on loopback addresses, two on pseudo-terminal serial lines), one of
// them silent and one refusing serial frames. Every good printer stores its
// frame, the log gains one line per success, the summary names the two that
// failed, and the exit status is that of the first failure in the order
// given. Then: a port given twice, the JSON lines of such a run, and a child
// that is killed and a run that is stopped with SIGTERM.
#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "protocol/frame_header.h"
#include "tests/support/child_process.h"
#include "tests/support/json_lines.h"
#include "tests/support/run_process.h"
#include "tests/support/sim_process.h"
#include "tests/support/upload_world.h"

namespace kivo {
namespace {

using test::Bytes;
using test::Json;
using test::Pattern;
using test::SimProcess;

const std::string kCli = KIVO_CLI_PATH;
const std::string kSim = PRINTER_SIM_PATH;

class UploadManyE2ETest : public ::testing::Test, protected test::UploadWorld {
protected:
    UploadManyE2ETest() : UploadWorld(kCli, kSim) {}

    Bytes image = Pattern(2 * 1024 * 1024, 13);
    std::string image_path = dir.Write("firmware.BIN", image);

    // A printer with a store of its own.
    std::unique_ptr<SimProcess> Printer(const std::string& name, std::vector<std::string> args) {
        args.insert(args.end(), {"--store", dir.File("store-" + name)});
        auto sim = std::make_unique<SimProcess>(kSim, args, Env(), dir.File("sim-" + name + ".log"), 1);
        EXPECT_TRUE(sim->ready()) << name;
        return sim;
    }

    // The payload of the frame kivo-cli makes for `link`: what a printer on it must store.
    Bytes Payload(int kind, const std::string& link) {
        const std::string out = dir.File("frame-" + link + ".bin");
        const auto r = test::RunProcess({kCli, "frame", "--kind", std::to_string(kind), "--link", link, image_path,
                                         "-o", out},
                                        Env());
        EXPECT_EQ(r.exit_status, 0) << r.err;
        const Bytes frame = test::ReadAll(out);
        const std::size_t header = protocol::FrameHeaderLength(kind);
        return frame.size() > header ? Bytes(frame.begin() + static_cast<std::ptrdiff_t>(header), frame.end() - 1)
                                     : Bytes();
    }

    Bytes StoredIn(const std::string& name, int kind) {
        return test::ReadAll(dir.File("store-" + name) + "/frame-0001-kind" + std::to_string(kind) + ".bin");
    }

    test::ProcessResult UploadAll(const std::vector<std::string>& ports, std::vector<std::string> extra = {}) {
        std::vector<std::string> argv = {kCli, "upload", "--kind", "3", "--baud", "115200"};
        for (const std::string& p : ports) {
            argv.insert(argv.end(), {"--port", p});
        }
        argv.insert(argv.end(), extra.begin(), extra.end());
        argv.push_back(image_path);
        return test::RunProcess(argv, Env());
    }
};

// The summary line of a port: the row of the table that begins with it.
std::string SummaryRow(const std::string& err, const std::string& port) {
    std::istringstream in(err);
    for (std::string line; std::getline(in, line);) {
        if (line.rfind(port + " ", 0) == 0 && line.find("FAILED") != std::string::npos) return line;
        if (line.rfind(port + " ", 0) == 0 && line.find(" ok") != std::string::npos) return line;
    }
    return {};
}

TEST_F(UploadManyE2ETest, FivePrintersTwoFaultyOnes) {
    const std::string nak_line = dir.File("ttyNAK");
    auto good_a = Printer("a", {"--tcp", "127.0.22.30"});
    auto silent = Printer("silent", {"--tcp", "127.0.22.31", "--silent"});
    auto good_serial = Printer("serial", {"--serial", Tty()});
    auto nak = Printer("nak", {"--serial", nak_line, "--nak"});
    auto good_b = Printer("b", {"--tcp", "127.0.22.32"});

    const std::vector<std::string> ports = {"127.0.22.30", "127.0.22.31", "COM3", nak_line, "127.0.22.32"};
    const auto r = UploadAll(ports);
    EXPECT_EQ(r.exit_status, 3) << r.err;  // the silent printer, the first failure given

    // The good printers have their frames.
    const Bytes network = Payload(3, "network");
    EXPECT_EQ(StoredIn("a", 3), network);
    EXPECT_EQ(StoredIn("b", 3), network);
    EXPECT_EQ(StoredIn("serial", 3), Payload(3, "serial"));
    EXPECT_FALSE(StoredIn("serial", 3).empty());

    // One log line per success, each whole.
    const auto log_lines = test::ReadLines(log);
    ASSERT_EQ(log_lines.size(), 3u);
    for (const std::string& line : log_lines) {
        EXPECT_EQ(line.rfind(image_path + " 3/5 ", 0), 0u) << line;
        EXPECT_EQ(line.back(), '\r');
    }

    // The summary: every port, which failed and why.
    EXPECT_NE(SummaryRow(r.err, "127.0.22.30").find(" ok"), std::string::npos) << r.err;
    EXPECT_NE(SummaryRow(r.err, "127.0.22.31").find("FAILED (exit 3)"), std::string::npos) << r.err;
    EXPECT_NE(SummaryRow(r.err, "COM3").find(" ok"), std::string::npos) << r.err;
    EXPECT_NE(SummaryRow(r.err, nak_line).find("FAILED (exit 4)"), std::string::npos) << r.err;
    EXPECT_NE(SummaryRow(r.err, "127.0.22.32").find(" ok"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("2 of 5 uploads failed (127.0.22.31, " + nak_line + "); exit status 3"), std::string::npos)
        << r.err;
    EXPECT_TRUE(r.out.empty()) << r.out;

    for (auto* sim : {good_a.get(), silent.get(), good_serial.get(), nak.get(), good_b.get()}) {
        EXPECT_EQ(sim->Stop(), 0);
    }
}

TEST_F(UploadManyE2ETest, APortGivenTwiceIsRefusedBeforeAnyUpload) {
    const struct {
        const char* name;
        std::vector<std::string> ports;
        std::string message;
    } cases[] = {
        {"the same name", {"127.0.22.33", "COM3", "127.0.22.33"}, "--port 127.0.22.33 is given twice"},
        {"a name and its device", {"COM3", Tty()}, "--port " + Tty() + " is the same port as --port COM3"},
        {"one address spelt two ways", {"127.0.22.33", "127.0.22.033"}, "is the same port as --port 127.0.22.33"},
        {"a name in two cases", {"com3", "COM3"}, "--port COM3 is the same port as --port com3"},
        {"an address with and without the printer's port", {"127.0.22.33", "127.0.22.33:9100"},
         "--port 127.0.22.33:9100 is the same port as --port 127.0.22.33"},
        {"a host name and its address", {"localhost", "127.0.0.1"}, "--port 127.0.0.1 is the same port as --port localhost"},
    };
    auto sim = Printer("dup", {"--serial", Tty()});  // COM3's device exists
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto r = UploadAll(c.ports);
        EXPECT_EQ(r.exit_status, 64) << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    }
    EXPECT_TRUE(test::ReadLines(dir.File("store-dup") + "/frames.jsonl").empty());
}

TEST_F(UploadManyE2ETest, JsonLinesOfEachPortThenASummary) {
    auto good = Printer("good", {"--tcp", "127.0.22.34"});
    auto silent = Printer("silent", {"--tcp", "127.0.22.35", "--silent"});
    const auto r = UploadAll({"127.0.22.35", "127.0.22.34"}, {"--json"});
    EXPECT_EQ(r.exit_status, 3) << r.err;
    std::string bad;
    const std::vector<Json> lines = test::ParseJsonLines(r.out, bad);
    EXPECT_TRUE(bad.empty()) << bad;
    ASSERT_FALSE(lines.empty());
    std::map<std::string, std::vector<Json>> by_port;
    for (std::size_t i = 0; i + 1 < lines.size(); ++i) {
        ASSERT_TRUE(lines[i].contains("port")) << lines[i].dump();
        by_port[lines[i]["port"]].push_back(lines[i]);
    }
    ASSERT_EQ(by_port.size(), 2u);
    for (const auto& [port, objects] : by_port) {
        SCOPED_TRACE(port);
        EXPECT_EQ(objects.front().value("stage", ""), "open");
        EXPECT_EQ(objects.back().value("event", ""), "result");
    }
    EXPECT_EQ(by_port["127.0.22.34"].back()["exit_status"], 0);
    EXPECT_EQ(by_port["127.0.22.34"].back()["log_line"], test::ReadLines(log).at(0) + "\n");
    EXPECT_EQ(by_port["127.0.22.35"].back()["exit_status"], 3);

    const Json& summary = lines.back();
    EXPECT_EQ(summary["event"], "summary");
    EXPECT_EQ(summary["exit_status"], 3);
    EXPECT_EQ(summary["succeeded"], 1);
    EXPECT_EQ(summary["failed"], 1);
    ASSERT_EQ(summary["ports"].size(), 2u);
    EXPECT_EQ(summary["ports"][0]["port"], "127.0.22.35");  // in the order given
    EXPECT_EQ(summary["ports"][0]["result"], -3);
    EXPECT_EQ(summary["ports"][0]["reason"], "no-probe-answer");
    EXPECT_EQ(by_port["127.0.22.35"].back()["reason"], "no-probe-answer");
    EXPECT_EQ(summary["ports"][1]["port"], "127.0.22.34");
    EXPECT_EQ(summary["ports"][1]["exit_status"], 0);
    EXPECT_EQ(summary["ports"][1]["reason"], "ok");
}

// The children of a process, from /proc.
std::vector<pid_t> ChildrenOf(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/children");
    std::vector<pid_t> pids;
    for (pid_t p; in >> p;) pids.push_back(p);
    return pids;
}

TEST_F(UploadManyE2ETest, AKilledChildFailsAndSigtermReachesTheOthers) {
    // Printers that stop reading once the frame begins: the uploads hang in
    // their transfer until the test ends them.
    auto first = Printer("first", {"--tcp", "127.0.22.36", "--stall"});
    auto second = Printer("second", {"--tcp", "127.0.22.37", "--stall"});
    const std::string out = dir.File("cli.out");
    test::ChildProcess cli({kCli, "upload", "--kind", "4", "--port", "127.0.22.36", "--port", "127.0.22.37", "--json",
                            image_path},
                           Env(), out);
    // Both in their transfer.
    const auto in_transfer = [&] {
        std::string text;
        std::ifstream in(out);
        text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        return text.find(R"({"port":"127.0.22.36","event":"stage","stage":"transfer")") != std::string::npos &&
               text.find(R"({"port":"127.0.22.37","event":"stage","stage":"transfer")") != std::string::npos;
    };
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(15);
    while (!in_transfer() && std::chrono::steady_clock::now() < end) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ASSERT_TRUE(in_transfer());
    const std::vector<pid_t> children = ChildrenOf(cli.pid());
    ASSERT_EQ(children.size(), 2u);
    ::kill(children[0], SIGKILL);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    ::kill(cli.pid(), SIGTERM);
    EXPECT_EQ(cli.WaitFor(20000), 128 + SIGTERM);

    std::string bad;
    std::vector<Json> objects;
    for (const std::string& line : test::ReadLines(out)) {
        if (!line.empty() && line[0] == '{') objects.push_back(Json::parse(line, nullptr, false));
    }
    ASSERT_FALSE(objects.empty());
    const Json& summary = objects.back();
    ASSERT_EQ(summary.value("event", ""), "summary");
    EXPECT_EQ(summary["exit_status"], 128 + SIGTERM);
    std::string messages;
    for (const Json& p : summary["ports"]) {
        EXPECT_NE(p["exit_status"], 0);
        messages += p.value("message", "") + "\n";
    }
    EXPECT_NE(messages.find("ended without a result: killed by signal 9"), std::string::npos) << messages;
    EXPECT_NE(messages.find("ended without a result: killed by signal 15"), std::string::npos) << messages;
    EXPECT_TRUE(test::ReadLines(log).empty());
}

}  // namespace
}  // namespace kivo
