// kivo-cli upload --json against printer-sim, over TCP and over a
// pseudo-terminal serial line: standard output holds only JSON lines (read
// with an independent reader), the stages come in the upload's order, the
// byte counts only grow to the frame's size, and the last object's fields
// agree with what the printer stored and with the log file. The person's
// progress stays on standard error.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "protocol/frame_header.h"
#include "tests/support/json_lines.h"
#include "tests/support/temp_dir.h"
#include "tests/support/upload_world.h"

namespace kivo {
namespace {

using test::Bytes;
using test::Json;
using test::Pattern;

const std::string kCli = KIVO_CLI_PATH;
const std::string kSim = PRINTER_SIM_PATH;

// Every stage in the order an upload goes through them; one upload skips
// those of other links.
const std::vector<std::string> kStageOrder = {"open",        "probe",  "handshake", "transfer",
                                              "acknowledgement", "settle", "delivery",  "close"};

class UploadJsonE2ETest : public ::testing::Test, protected test::UploadWorld {
protected:
    UploadJsonE2ETest() : UploadWorld(kCli, kSim) {}

    Bytes image = Pattern(2 * 1024 * 1024, 11);
    std::string image_path = dir.Write("firmware.BIN", image);
};

TEST_F(UploadJsonE2ETest, LinesTellTheStagesTheBytesAndTheOutcome) {
    const struct {
        const char* name;
        std::vector<std::string> sim_args;
        std::string port;
        int kind;
        std::vector<std::string> extra;
        std::size_t window_offset;
        std::size_t window_length;
        std::string device;  // in the last object; empty: null
        std::vector<std::string> must_see;
    } cases[] = {
        {"network", {"--tcp", "127.0.22.1"}, "127.0.22.1", 4, {}, 0x180000, 0x70000, "",
         {"open", "probe", "handshake", "transfer", "settle", "delivery", "close"}},
        {"serial line on a pseudo-terminal", {"--serial", Tty()}, "COM3", 3, {"--baud", "115200"}, 0x1F0000, 0x8000,
         Tty(), {"open", "probe", "handshake", "transfer", "acknowledgement", "close"}},
    };
    int seq = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto sim = StartSim(c.sim_args);
        ASSERT_TRUE(sim->ready()) << SimOutput();
        std::vector<std::string> extra = c.extra;
        extra.push_back("--json");
        const auto r = Upload(c.port, c.kind, image_path, extra);
        ASSERT_EQ(r.exit_status, 0) << r.err;
        ++seq;

        std::string bad;
        const std::vector<Json> lines = test::ParseJsonLines(r.out, bad);
        EXPECT_TRUE(bad.empty()) << "not a JSON object: " << bad;
        ASSERT_GE(lines.size(), 3u) << r.out;
        for (const Json& line : lines) {
            EXPECT_EQ(line.value("port", ""), c.port) << line.dump();
        }
        // Human progress stays on standard error, none of it on standard output.
        EXPECT_NE(r.err.find("kivo-cli: upload finished"), std::string::npos) << r.err;
        EXPECT_EQ(r.out.find("kivo-cli:"), std::string::npos);

        // Stages in order, the link's own among them.
        std::vector<std::string> stages;
        std::size_t last_order = 0;
        for (const Json& s : test::Events(lines, "stage")) {
            const std::string key = s.value("stage", "");
            const auto at = std::find(kStageOrder.begin(), kStageOrder.end(), key);
            ASSERT_NE(at, kStageOrder.end()) << key;
            const auto order = static_cast<std::size_t>(at - kStageOrder.begin());
            EXPECT_TRUE(stages.empty() || order > last_order) << key << " after " << stages.back();
            EXPECT_FALSE(s.value("text", "").empty());
            stages.push_back(key);
            last_order = order;
        }
        for (const std::string& stage : c.must_see) {
            EXPECT_NE(std::find(stages.begin(), stages.end(), stage), stages.end()) << stage;
        }

        // Byte counts only grow, to the frame's size, while the frame goes out.
        const std::vector<Json> progress = test::Events(lines, "progress");
        ASSERT_FALSE(progress.empty());
        const std::uint64_t total = progress.front().value("total", std::uint64_t{0});
        std::uint64_t previous = 0;
        for (const Json& p : progress) {
            EXPECT_EQ(p.value("total", std::uint64_t{0}), total);
            const std::uint64_t bytes = p.value("bytes", std::uint64_t{0});
            EXPECT_GE(bytes, previous);
            EXPECT_GE(p.value("rate", -1.0), 0.0);
            previous = bytes;
        }
        EXPECT_EQ(previous, total);

        // The last line is the outcome, and it agrees with the printer and the log.
        const Json& result = lines.back();
        ASSERT_EQ(result.value("event", ""), "result") << result.dump();
        EXPECT_EQ(result["result"], 0);
        EXPECT_EQ(result["exit_status"], 0);
        EXPECT_EQ(result["file"], image_path);
        EXPECT_EQ(result["kind"], c.kind);
        if (c.device.empty()) {
            EXPECT_TRUE(result["device"].is_null());
        } else {
            EXPECT_EQ(result["device"], c.device);
        }
        const Bytes stored = Stored(1, c.kind);  // each simulator counts its own frames
        EXPECT_EQ(stored, test::Window(image, c.window_offset, c.window_length));
        EXPECT_EQ(result["frame_bytes"], protocol::FrameHeaderLength(c.kind) + stored.size() + 1);
        EXPECT_EQ(result["frame_bytes"], total);
        EXPECT_GT(result["seconds"].get<double>(), 0.0);
        EXPECT_LT(result["seconds"].get<double>(), 60.0);
        const auto log_lines = test::ReadLines(log);
        ASSERT_EQ(log_lines.size(), static_cast<std::size_t>(seq));
        EXPECT_EQ(result["log_line"], log_lines.back() + "\n");
        EXPECT_EQ(result["reason"], "ok");
        EXPECT_EQ(sim->Stop(), 0);
    }
}

TEST_F(UploadJsonE2ETest, AFailureEndsInAnObjectWithoutALogLine) {
    const struct {
        const char* name;
        std::vector<std::string> sim_args;
        std::string port;
        std::string file;
        int exit_status;
        Json result;  // the engine's result, or null
        const char* reason;
    } cases[] = {
        {"silent printer", {"--tcp", "127.0.22.2", "--silent"}, "127.0.22.2", image_path, 3, -3, "no-probe-answer"},
        {"missing file", {}, "127.0.22.2", dir.File("none.BIN"), 66, nullptr, "file"},
        {"a folder as the port", {}, dir.path().string(), image_path, 64, nullptr, "usage"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<test::SimProcess> sim;
        if (!c.sim_args.empty()) {
            sim = StartSim(c.sim_args);
            ASSERT_TRUE(sim->ready());
        }
        const auto r = Upload(c.port, 1, c.file, {"--json"});
        EXPECT_EQ(r.exit_status, c.exit_status) << r.err;
        std::string bad;
        const std::vector<Json> lines = test::ParseJsonLines(r.out, bad);
        EXPECT_TRUE(bad.empty()) << bad;
        ASSERT_FALSE(lines.empty());
        const Json& result = lines.back();
        EXPECT_EQ(result["event"], "result");
        EXPECT_EQ(result["exit_status"], c.exit_status);
        EXPECT_EQ(result["result"], c.result);
        EXPECT_EQ(result["reason"], c.reason);
        EXPECT_TRUE(result["log_line"].is_null());
        EXPECT_FALSE(result.value("message", "").empty());
        // The same words on standard error for a person.
        EXPECT_NE(r.err.find(result.value("message", "?")), std::string::npos) << r.err;
    }
    EXPECT_TRUE(test::ReadLines(log).empty());
}

}  // namespace
}  // namespace kivo
