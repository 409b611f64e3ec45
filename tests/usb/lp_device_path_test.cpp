// kivo-cli upload --port /dev/lp0, where /dev/lp0 is a node of the lp driver
// (char 6:0, the node LPT1 stands for by default) emulated by umockdev and backed by a pseudo-terminal whose other
// side the test holds. kivo-cli runs as a program in the test bed (it
// inherits the preload library and the test bed's folder): it must take the
// node as a parallel port (an LPT name for this run) and probe the printer
// there. Nobody answers the handshake, and on the parallel link that ends the
// upload with -4 (exit status 4), where a serial line would give -3.
#include <poll.h>

#include <chrono>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "protocol/probe.h"
#include "tests/support/dev_settings.h"
#include "tests/support/json_lines.h"
#include "tests/support/run_process.h"
#include "tests/support/temp_dir.h"
#include "tests/usb/usb_testbed.h"

namespace kivo {
namespace {

TEST(LpDevicePathTest, AnLpNodeIsAParallelPort) {
    test::UsbTestbed testbed;
    ASSERT_TRUE(testbed.Active()) << "must run under umockdev-wrapper (libumockdev-preload)";
    ASSERT_FALSE(testbed.AddLinePrinter(0).empty()) << testbed.Error();
    const int master = testbed.StreamFd("/dev/lp0");
    ASSERT_GE(master, 0);

    test::TempDir dir;
    const std::string text = "[log]\npath = " + dir.File("FW_LOG.TXT") + "\n" + test::DevelopmentServiceSection();
    const std::string conf = dir.Write("kivo.conf", std::vector<std::uint8_t>(text.begin(), text.end()));
    const std::string file = dir.Write("fw.BIN", std::vector<std::uint8_t>(2 * 1024 * 1024, 0x5A));
    const auto r = test::RunProcess({KIVO_CLI_PATH, "upload", "--port", "/dev/lp0", "--kind", "2", "--json", file},
                                    {"KIVO_CONFIG=" + conf, test::ChildAsanOptions()});
    EXPECT_EQ(r.exit_status, 4) << r.err;  // the parallel link's failed handshake
    std::string bad;
    const auto lines = test::ParseJsonLines(r.out, bad);
    ASSERT_FALSE(lines.empty()) << r.err;
    const test::Json& result = lines.back();
    EXPECT_EQ(result["result"], -4);
    EXPECT_EQ(result["device"], "/dev/lp0");
    EXPECT_EQ(result.value("engine_port", "").rfind("LPT", 0), 0u) << result.dump();
    EXPECT_NE(r.err.find("/dev/lp0"), std::string::npos) << r.err;

    // The parallel link's probe arrived at the node.
    std::vector<std::uint8_t> got(64);
    pollfd p{master, POLLIN, 0};
    ASSERT_GT(::poll(&p, 1, 1000), 0);
    const ssize_t n = ::read(master, got.data(), got.size());
    ASSERT_GE(n, static_cast<ssize_t>(protocol::kProbeRequest.size()));
    EXPECT_TRUE(std::equal(protocol::kProbeRequest.begin(), protocol::kProbeRequest.end(), got.begin()));
}

}  // namespace
}  // namespace kivo
