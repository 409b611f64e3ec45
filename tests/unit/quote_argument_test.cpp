// The command line of a child kivo-cli.exe: each argument comes back from
// the run-time's parser exactly as it was (a file in a folder with spaces, a
// name with quotes, a folder ending in a backslash).
#include <gtest/gtest.h>

#include <string>

#include "tools/kivo-cli/command_line_quote.h"

namespace kivo::cli {
namespace {

TEST(QuoteArgumentTest, ArgumentsSurviveTheCommandLine) {
    const struct {
        std::string arg;
        std::string quoted;
    } cases[] = {
        {"--port=COM3", "--port=COM3"},
        {"C:\\fw\\FW.BIN", "C:\\fw\\FW.BIN"},
        {"C:\\a folder\\FW.BIN", "\"C:\\a folder\\FW.BIN\""},
        {"", "\"\""},
        {"say \"hi\"", "\"say \\\"hi\\\"\""},
        {"C:\\a folder\\", "\"C:\\a folder\\\\\""},
        {"a\\\\\"b", "\"a\\\\\\\\\\\"b\""},
        {"tab\there", "\"tab\there\""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(QuoteArgument(c.arg), c.quoted) << c.arg;
    }
}

}  // namespace
}  // namespace kivo::cli
