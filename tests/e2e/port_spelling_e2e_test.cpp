// --port values as people type them, against printer-sim: a port name in
// lower case, an address with the printer's :9100, a host name looked up
// (here "localhost", from the hosts file: the test runs in a network
// namespace with only loopback), and a host name that does not resolve.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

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

class PortSpellingE2ETest : public ::testing::Test, protected test::UploadWorld {
protected:
    PortSpellingE2ETest() : UploadWorld(kCli, kSim) {}

    Bytes font = Pattern(3000, 5);
    std::string font_path = dir.Write("font.fnt", font);
};

TEST_F(PortSpellingE2ETest, AHostNameIsUploadedToItsAddressAndSaysWhichItWas) {
    auto sim = StartSim({"--tcp", "127.0.0.1"});
    ASSERT_TRUE(sim->ready()) << SimOutput();
    const auto r = Upload("localhost", 6, font_path, {"--json"});
    ASSERT_EQ(r.exit_status, 0) << r.err;
    EXPECT_NE(r.err.find("kivo-cli: localhost is 127.0.0.1: uploading to 127.0.0.1\n"), std::string::npos) << r.err;
    std::string bad;
    const std::vector<Json> lines = test::ParseJsonLines(r.out, bad);
    ASSERT_TRUE(bad.empty()) << bad;
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines.front().value("event", ""), "address") << lines.front().dump();
    EXPECT_EQ(lines.front().value("address", ""), "127.0.0.1");
    EXPECT_EQ(lines.front().value("message", ""), "localhost is 127.0.0.1: uploading to 127.0.0.1");
    EXPECT_EQ(lines.back().value("event", ""), "result");
    EXPECT_EQ(lines.back().value("port", ""), "localhost");
    EXPECT_EQ(lines.back().value("engine_port", ""), "127.0.0.1");
    const auto frames = WaitForFrameLines(1, 5000);
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(Stored(1, 6), font);
    EXPECT_EQ(sim->Stop(), 0);
}

TEST_F(PortSpellingE2ETest, NamesInAnyCaseAndTheAddressWithItsPortReachThePrinter) {
    const struct {
        const char* port;
        std::vector<std::string> sim_args;
        const char* engine_port;
    } cases[] = {
        {"com3", {"--serial", Tty()}, "COM3"},
        {"127.0.23.1:9100", {"--tcp", "127.0.23.1"}, "127.0.23.1"},
        {"LocalHost:9100", {"--tcp", "127.0.0.1"}, "127.0.0.1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.port);
        auto sim = StartSim(c.sim_args);
        ASSERT_TRUE(sim->ready()) << SimOutput();
        const auto r = Upload(c.port, 6, font_path, {"--json", "--baud", "115200"});
        ASSERT_EQ(r.exit_status, 0) << r.err;
        std::string bad;
        const std::vector<Json> lines = test::ParseJsonLines(r.out, bad);
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines.back().value("engine_port", ""), c.engine_port) << lines.back().dump();
        EXPECT_EQ(Stored(1, 6), font);  // each printer counts its frames from 1
        EXPECT_EQ(sim->Stop(), 0);
    }
}

TEST_F(PortSpellingE2ETest, AnotherTcpPortOrANameThatDoesNotResolveIsRefusedAtOnce) {
    const struct {
        const char* port;
        const char* message;
    } cases[] = {
        {"127.0.0.1:9101", "kivo-cli: --port: the printer listens on TCP port 9100, not 9101"},
        {"localhost:80", "kivo-cli: --port: the printer listens on TCP port 9100, not 80"},
        {"printer.invalid",
         "kivo-cli: --port printer.invalid: the host name 'printer.invalid' does not resolve to an IPv4 address ("},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.port);
        const auto start = std::chrono::steady_clock::now();
        // One try of a second at most, should the system's resolver ask a
        // name server (none can be reached from here).
        std::vector<std::string> env = Env();
        env.push_back("RES_OPTIONS=attempts:1 timeout:1");
        const auto r = test::RunProcess({kCli, "upload", "--port", c.port, "--kind", "6", font_path}, env);
        EXPECT_EQ(r.exit_status, 64) << r.err;
        EXPECT_EQ(r.err.rfind(c.message, 0), 0u) << r.err;
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
    }
}

}  // namespace
}  // namespace kivo
