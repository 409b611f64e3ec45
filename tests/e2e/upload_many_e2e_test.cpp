// kivo-cli upload to several printers at once: five printer-sim printers
// (three on loopback addresses, two on pseudo-terminal serial lines), one of
// them silent and one refusing serial frames. Every good printer stores its
// frame, the log gains one line per success, the summary names the two that
// failed, and the exit status is that of the first failure in the order
// given. Then: a port given twice, the JSON lines of such a run, a child
// that is killed and a run that is stopped in two steps (SIGTERM, Ctrl+C),
// a large run's ports from a file at most --jobs at once, and its report.
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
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

    std::string WriteText(const std::string& name, const std::string& text) {
        return dir.Write(name, Bytes(text.begin(), text.end()));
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

// What a file holds, as text; empty while it is not there.
std::string TextOf(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The JSON objects among a run's output lines.
std::vector<Json> ObjectsIn(const std::string& path) {
    std::vector<Json> objects;
    for (const std::string& line : test::ReadLines(path)) {
        if (!line.empty() && line[0] == '{') objects.push_back(Json::parse(line, nullptr, false));
    }
    return objects;
}

// Waits until `ready` holds, at most `seconds`.
template <class Ready>
bool Within(int seconds, Ready ready) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (!ready()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

// Whether the run's output says that `port` is in its transfer.
bool InTransfer(const std::string& out, const std::string& port) {
    return TextOf(out).find(R"({"port":")" + port + R"(","event":"stage","stage":"transfer")") != std::string::npos;
}

TEST_F(UploadManyE2ETest, AKilledChildFailsAndASecondSigtermStopsTheOthers) {
    // Printers that stop reading once the frame begins: the uploads hang in
    // their transfer until the test ends them.
    auto first = Printer("first", {"--tcp", "127.0.22.36", "--stall"});
    auto second = Printer("second", {"--tcp", "127.0.22.37", "--stall"});
    const std::string out = dir.File("cli.out");
    const std::string report = dir.File("report.json");
    test::ChildProcess cli({kCli, "upload", "--kind", "4", "--port", "127.0.22.36", "--port", "127.0.22.37", "--json",
                            "--report", report, image_path},
                           Env(), out);
    ASSERT_TRUE(Within(15, [&] { return InTransfer(out, "127.0.22.36") && InTransfer(out, "127.0.22.37"); }));
    const std::vector<pid_t> children = ChildrenOf(cli.pid());
    ASSERT_EQ(children.size(), 2u);
    ::kill(children[0], SIGKILL);
    ASSERT_TRUE(Within(10, [&] { return ChildrenOf(cli.pid()).size() == 1; }));

    // The first SIGTERM lets the running upload go on: it is still there.
    ::kill(cli.pid(), SIGTERM);
    ASSERT_TRUE(Within(10, [&] { return TextOf(out).find("SIGTERM: stopping") != std::string::npos; }))
        << TextOf(out);
    EXPECT_FALSE(cli.WaitFor(300).has_value());
    EXPECT_EQ(ChildrenOf(cli.pid()), std::vector<pid_t>{children[1]});
    // The second stops it.
    ::kill(cli.pid(), SIGTERM);
    EXPECT_EQ(cli.WaitFor(20000), 128 + SIGTERM);

    const std::vector<Json> objects = ObjectsIn(out);
    ASSERT_FALSE(objects.empty());
    const Json& summary = objects.back();
    ASSERT_EQ(summary.value("event", ""), "summary");
    EXPECT_EQ(summary["exit_status"], 128 + SIGTERM);
    std::string messages;
    for (const Json& p : summary["ports"]) {
        EXPECT_NE(p["exit_status"], 0);
        EXPECT_GT(p["seconds"].get<double>(), 0.1) << p.dump();  // how long it ran before it was ended
        messages += p.value("message", "") + "\n";
    }
    EXPECT_NE(messages.find("ended without a result: killed by signal 9"), std::string::npos) << messages;
    EXPECT_NE(messages.find("ended without a result: killed by signal 15"), std::string::npos) << messages;
    EXPECT_TRUE(test::ReadLines(log).empty());

    // The report says the same, and that SIGTERM stopped the run.
    const Json document = Json::parse(TextOf(report), nullptr, false);
    ASSERT_FALSE(document.is_discarded()) << TextOf(report);
    EXPECT_EQ(document["stopped_by"], "SIGTERM");
    EXPECT_EQ(document["exit_status"], 128 + SIGTERM);
    EXPECT_EQ(document["ports"], summary["ports"]);
}

TEST_F(UploadManyE2ETest, AHangUpStopsEveryUploadAtOnce) {
    // The terminal is gone: no one is left to let the uploads finish for,
    // and the uploads, in a process group of their own, got no SIGHUP of
    // their own.
    auto stalled = Printer("stalled", {"--tcp", "127.0.22.38", "--stall"});
    const std::string out = dir.File("cli.out");
    test::ChildProcess cli({kCli, "upload", "--kind", "4", "--port", "127.0.22.38", "--port", "127.0.22.39", "--json",
                            image_path},
                           Env(), out);
    ASSERT_TRUE(Within(15, [&] { return InTransfer(out, "127.0.22.38"); })) << TextOf(out);
    ::kill(cli.pid(), SIGHUP);
    EXPECT_EQ(cli.WaitFor(20000), 128 + SIGHUP);
    EXPECT_NE(TextOf(out).find("SIGHUP: stopping the "), std::string::npos) << TextOf(out);
    EXPECT_NE(TextOf(out).find("ended without a result: killed by signal 15"), std::string::npos) << TextOf(out);
}

TEST_F(UploadManyE2ETest, CtrlCStartsNoMoreUploadsAndLetsTheRunningOnesFinish) {
    // Two printers that pause 1.2 s in their frame (less than the network
    // link bears), so that Ctrl+C comes while both are in their transfer; a
    // third waits its turn (--jobs 2).
    auto a = Printer("a", {"--tcp", "127.0.22.40", "--stall-at", "500000:1200"});
    auto b = Printer("b", {"--tcp", "127.0.22.41", "--stall-at", "500000:1200"});
    auto c = Printer("c", {"--tcp", "127.0.22.42"});
    const std::string out = dir.File("cli.out");
    const std::string report = dir.File("report.json");
    // In a session of its own, as on a terminal: Ctrl+C goes to the whole
    // foreground process group.
    test::ChildProcess cli({"/usr/bin/setsid", kCli, "upload", "--kind", "4", "--jobs", "2", "--port", "127.0.22.40", "--port",
                            "127.0.22.41", "--port", "127.0.22.42", "--json", "--report", report, image_path},
                           Env(), out);
    ASSERT_TRUE(Within(15, [&] { return InTransfer(out, "127.0.22.40") && InTransfer(out, "127.0.22.41"); }))
        << TextOf(out);
    ASSERT_EQ(::getpgid(cli.pid()), cli.pid());
    ::kill(-cli.pid(), SIGINT);
    EXPECT_EQ(cli.WaitFor(30000), 128 + SIGINT);

    const std::string text = TextOf(out);
    SCOPED_TRACE(text);
    EXPECT_NE(text.find("kivo-cli: Ctrl+C (SIGINT): stopping: no further upload starts (1 not started); the 2 "
                        "uploads running finish"),
              std::string::npos)
        << text;
    const Bytes network = Payload(4, "network");
    EXPECT_EQ(StoredIn("a", 4), network);
    EXPECT_EQ(StoredIn("b", 4), network);
    EXPECT_TRUE(test::ReadLines(dir.File("store-c") + "/frames.jsonl").empty());
    EXPECT_EQ(test::ReadLines(log).size(), 2u);

    const std::vector<Json> objects = ObjectsIn(out);
    ASSERT_FALSE(objects.empty());
    const Json& summary = objects.back();
    EXPECT_EQ(summary["exit_status"], 130);
    EXPECT_EQ(summary["succeeded"], 2);
    EXPECT_EQ(summary["not_started"], 1);
    ASSERT_EQ(summary["ports"].size(), 3u);
    EXPECT_EQ(summary["ports"][0]["reason"], "ok");
    EXPECT_EQ(summary["ports"][1]["reason"], "ok");
    EXPECT_EQ(summary["ports"][2]["reason"], "not-started");
    EXPECT_EQ(summary["ports"][2]["exit_status"], 130);
    EXPECT_NE(text.find("127.0.22.42  -"), std::string::npos) << text;  // its row in the table
    const Json document = Json::parse(TextOf(report), nullptr, false);
    ASSERT_FALSE(document.is_discarded());
    EXPECT_EQ(document["stopped_by"], "Ctrl+C (SIGINT)");
    EXPECT_EQ(document["not_started"], 1);
}

TEST_F(UploadManyE2ETest, PortsFromAFileAtMostJobsAtOnceAndAReport) {
    const std::vector<std::string> addresses = {"127.0.22.50", "127.0.22.51", "127.0.22.52",
                                                "127.0.22.53", "127.0.22.54", "127.0.22.55"};
    std::vector<std::unique_ptr<SimProcess>> printers;
    for (std::size_t i = 0; i < addresses.size(); ++i) {
        printers.push_back(Printer("p" + std::to_string(i), {"--tcp", addresses[i]}));
    }
    // The first from --port, the rest from a file with comments, blank
    // lines and CR LF line ends.
    const std::string list = WriteText("printers.txt",
                                       "# line 4\r\n\r\n" + addresses[1] + "\r\n  " + addresses[2] + "  # bench A\n" +
                                           addresses[3] + "\n\t\n" + addresses[4] + "\n#" + addresses[0] + "\n" +
                                           addresses[5]);
    const std::string out = dir.File("cli.out");
    const std::string report = dir.File("report.json");
    test::ChildProcess cli({kCli, "upload", "--kind", "3", "--jobs", "2", "--port", addresses[0], "--ports-from", list,
                            "--json", "--report", report, image_path},
                           Env(), out);
    // The children as the system sees them, while the run lasts.
    std::size_t most = 0;
    std::optional<int> status;
    while (!(status = cli.WaitFor(5))) {
        most = std::max(most, ChildrenOf(cli.pid()).size());
    }
    EXPECT_EQ(status, 0) << TextOf(out);
    EXPECT_LE(most, 2u);

    // In the order of the lines: never more than two between their first
    // line and their result.
    std::size_t open = 0;
    std::size_t most_open = 0;
    std::map<std::string, bool> seen;
    const std::vector<Json> objects = ObjectsIn(out);
    for (const Json& o : objects) {
        if (!o.contains("port")) continue;
        const std::string port = o["port"];
        if (!seen[port]) {
            seen[port] = true;
            most_open = std::max(most_open, ++open);
        }
        if (o.value("event", "") == "result") --open;
    }
    EXPECT_EQ(seen.size(), addresses.size());
    EXPECT_EQ(most_open, 2u);

    const Bytes network = Payload(3, "network");
    for (std::size_t i = 0; i < addresses.size(); ++i) {
        EXPECT_EQ(StoredIn("p" + std::to_string(i), 3), network) << addresses[i];
    }
    const Json document = Json::parse(TextOf(report), nullptr, false);
    ASSERT_FALSE(document.is_discarded()) << TextOf(report);
    EXPECT_EQ(document["exit_status"], 0);
    EXPECT_EQ(document["jobs"], 2);
    EXPECT_EQ(document["kind"], 3);
    EXPECT_EQ(document["file"], image_path);
    EXPECT_TRUE(document["stopped_by"].is_null());
    EXPECT_EQ(document["succeeded"], 6);
    ASSERT_EQ(document["ports"].size(), addresses.size());
    for (std::size_t i = 0; i < addresses.size(); ++i) {
        EXPECT_EQ(document["ports"][i]["port"], addresses[i]);  // --port first, then the file's order
        EXPECT_EQ(document["ports"][i]["reason"], "ok");
    }
    EXPECT_EQ(document["ports"], objects.back()["ports"]);
    for (auto& printer : printers) EXPECT_EQ(printer->Stop(), 0);
}

TEST_F(UploadManyE2ETest, ABadPortsFileOrReportPlaceStopsTheRunBeforeAnyUpload) {
    auto sim = Printer("any", {"--tcp", "127.0.22.60"});
    const std::string report = dir.File("refused.json");
    const struct {
        const char* name;
        std::vector<std::string> args;
        int status;
        std::string message;
        bool reported;
    } cases[] = {
        {"no such file", {"--ports-from", dir.File("none.txt")}, 66,
         "cannot read --ports-from " + dir.File("none.txt") + ": no such file", true},
        {"a folder", {"--ports-from", dir.path().string()}, 66, "cannot read --ports-from " + dir.path().string() + ": is a directory",
         true},
        {"only comments", {"--ports-from", WriteText("empty.txt", "# none yet\n\n")}, 64,
         "--ports-from " + dir.File("empty.txt") + " names no port", true},
        {"a line that is no port", {"--ports-from", WriteText("bad.txt", "127.0.22.60\n\nCOM 3\n")}, 64,
         dir.File("bad.txt") + " line 3: COM 3: ", true},
        {"a port twice in the file",
         {"--ports-from", WriteText("twice.txt", "127.0.22.60\n127.0.22.060:9100\n")}, 64,
         dir.File("twice.txt") + " line 2 (127.0.22.060:9100) is the same port as " + dir.File("twice.txt") +
             " line 1 (127.0.22.60)",
         true},
        {"a port in the file and on the command line",
         {"--port", "127.0.22.60", "--ports-from", WriteText("both.txt", "127.0.22.60\n")}, 64,
         dir.File("both.txt") + " line 1 (127.0.22.60) is the same port as --port 127.0.22.60", true},
        {"neither --port nor --ports-from", {}, 64, "upload: give the port: --port PORT, or --ports-from FILE", false},
        {"a report in a folder that is not there",
         {"--port", "127.0.22.60", "--port", "127.0.22.61", "--report", dir.File("none") + "/report.json"}, 73,
         "--report " + dir.File("none") + "/report.json: its folder " + dir.File("none") +
             " does not exist; nothing was sent to any printer",
         false},
        {"--jobs 0", {"--port", "127.0.22.60", "--port", "127.0.22.61", "--jobs", "0"}, 64, "--jobs", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::remove(report.c_str());
        std::vector<std::string> argv = {kCli, "upload", "--kind", "3"};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        if (c.reported) argv.insert(argv.end(), {"--report", report});
        argv.push_back(image_path);
        const auto r = test::RunProcess(argv, Env());
        EXPECT_EQ(r.exit_status, c.status) << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        if (c.reported) {
            // The record of a run that never began says why.
            const Json document = Json::parse(TextOf(report), nullptr, false);
            ASSERT_FALSE(document.is_discarded()) << TextOf(report);
            EXPECT_EQ(document["exit_status"], c.status);
            EXPECT_NE(document.value("message", "").find(c.message), std::string::npos) << document.dump();
            EXPECT_TRUE(document["ports"].empty());
        }
    }
    EXPECT_TRUE(test::ReadLines(dir.File("store-any") + "/frames.jsonl").empty());
    EXPECT_FALSE(std::filesystem::exists(dir.File("none")));
}

TEST_F(UploadManyE2ETest, AReportThatCannotBeWrittenFailsARunThatSucceeded) {
    // /dev/full takes the report in place and refuses its bytes (no space).
    auto a = Printer("a", {"--tcp", "127.0.22.63"});
    auto b = Printer("b", {"--tcp", "127.0.22.64"});
    const auto r = UploadAll({"127.0.22.63", "127.0.22.64"}, {"--json", "--report", "/dev/full"});
    EXPECT_EQ(r.exit_status, 73) << r.err;
    EXPECT_EQ(StoredIn("a", 3), Payload(3, "network"));
    EXPECT_NE(r.err.find("kivo-cli: cannot write the report /dev/full: "), std::string::npos) << r.err;
    std::string bad;
    const std::vector<Json> lines = test::ParseJsonLines(r.out, bad);
    ASSERT_FALSE(lines.empty()) << r.out;
    EXPECT_EQ(lines.back()["exit_status"], 73);  // the summary says what the exit status says
    EXPECT_EQ(lines.back()["succeeded"], 2);
}

TEST_F(UploadManyE2ETest, PortsFromStandardInputAndAReportOfOnePort) {
    auto sim = Printer("one", {"--tcp", "127.0.22.62"});
    const std::string report = dir.File("one.json");
    const std::string list = WriteText("stdin.txt", "127.0.22.62\n");
    const auto r = test::RunProcess({"/bin/sh", "-c", "exec \"$@\" < \"$0\"", list, kCli, "upload", "--kind", "3",
                                     "--ports-from", "-", "--report", report, image_path},
                                    Env());
    EXPECT_EQ(r.exit_status, 0) << r.err;
    EXPECT_EQ(StoredIn("one", 3), Payload(3, "network"));
    const Json document = Json::parse(TextOf(report), nullptr, false);
    ASSERT_FALSE(document.is_discarded()) << TextOf(report);
    ASSERT_EQ(document["ports"].size(), 1u);
    EXPECT_EQ(document["ports"][0]["port"], "127.0.22.62");
    EXPECT_EQ(document["ports"][0]["reason"], "ok");
}

}  // namespace
}  // namespace kivo
