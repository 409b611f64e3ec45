// A large run's ports from a file: one a line, comments and blank lines
// skipped, the ports of the command line first, and a line that is no
// port, or a list without any, refused naming the file and its line.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "tools/kivo-cli/ports_file.h"

namespace kivo::cli {
namespace {

TEST(PortsFileTest, OnePortALineWithCommentsAndBlankLinesSkipped) {
    struct Case {
        const char* name;
        std::string text;
        std::vector<std::string> ports;
    };
    std::vector<Case> cases = {
        {"plain lines", "192.168.0.50\n192.168.0.51\n", {"192.168.0.50", "192.168.0.51"}},
        {"no line feed at the end", "COM3\nLPT1", {"COM3", "LPT1"}},
        {"CR LF", "COM3\r\n192.168.0.50:9100\r\n", {"COM3", "192.168.0.50:9100"}},
        {"comments and blank lines", "# bench A\n\n  \t\nCOM3   # the left one\n#COM4\nUSB:X12\n", {"COM3", "USB:X12"}},
        {"spaces around a port", "  COM3\t\n", {"COM3"}},
    };
#ifndef _WIN32  // device paths are ports on Linux only
    cases.push_back({"a # inside a path is no comment", "/dev/serial/by-id/usb-a#b\n", {"/dev/serial/by-id/usb-a#b"}});
#endif
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        UploadOptions o;
        o.ports = {"COM1"};
        std::istringstream in(c.text);
        std::string message;
        EXPECT_EQ(TakePortsText(in, "bench.txt", o, message), 0) << message;
        std::vector<std::string> want = {"COM1"};
        want.insert(want.end(), c.ports.begin(), c.ports.end());
        EXPECT_EQ(o.ports, want);
        ASSERT_EQ(o.port_origins.size(), want.size());
        EXPECT_EQ(o.port_origins[0], "");  // given with --port
    }
}

TEST(PortsFileTest, EachPortKnowsItsLine) {
    UploadOptions o;
    std::istringstream in("# list\n\nCOM3\n192.168.0.50\n");
    std::string message;
    ASSERT_EQ(TakePortsText(in, "bench.txt", o, message), 0) << message;
    EXPECT_EQ(o.port_origins, (std::vector<std::string>{"bench.txt line 3 (COM3)", "bench.txt line 4 (192.168.0.50)"}));
}

TEST(PortsFileTest, ALineThatIsNoPortOrAListWithoutOneIsRefused) {
    const struct {
        const char* name;
        std::string text;
        std::string message;
    } cases[] = {
        {"empty", "", "--ports-from bench.txt names no port"},
        {"only comments", "# none yet\n\n", "--ports-from bench.txt names no port"},
        {"a space inside", "COM3\nCOM 4\n", "bench.txt line 2: COM 4: "},
        {"a control character", "COM3\n\x1b[2J\n", "bench.txt line 2: \\x1B[2J: "},
        {"larger than any list", std::string(kMostPortsFileBytes, '#'), "larger than 1048576 bytes"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        UploadOptions o;
        std::istringstream in(c.text);
        std::string message;
        EXPECT_EQ(TakePortsText(in, "bench.txt", o, message), 64);
        EXPECT_NE(message.find(c.message), std::string::npos) << message;
    }
}

}  // namespace
}  // namespace kivo::cli
