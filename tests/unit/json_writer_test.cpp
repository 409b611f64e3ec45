// kivo-cli's JSON lines, read back by an independent JSON reader
// (nlohmann/json): every string comes back as it went in, control characters
// are escaped, UTF-8 passes through, and bytes that are no UTF-8 become
// U+FFFD so that the line stays valid JSON.
#include <gtest/gtest.h>

#include <limits>
#include <nlohmann/json.hpp>
#include <string>

#include "tools/kivo-cli/json_writer.h"

namespace kivo::cli {
namespace {

using Json = nlohmann::json;

// Each test builds an object with chained Add calls, takes its line with Text() and gives it to
// the reader with exceptions turned off, so that malformed output shows up as a discarded value
// and not as a throw. Two tests send tables of strings through this round trip, one of valid text
// and one of broken UTF-8. The last one puts numbers, nulls, a nested list and a key that needs
// escaping into a single object. The tests share no state.
TEST(JsonWriterTest, StringsComeBackAsTheyWentIn) {
    const struct {
        const char* name;
        // A std::string and not a C string, because one case holds a NUL byte that would cut a C
        // string short.
        std::string text;
        std::string written;  // the JSON text expected, quotes included
    } cases[] = {
        {"plain", "/tmp/fw.BIN", "\"/tmp/fw.BIN\""},
        {"empty", "", "\"\""},
        {"quote and backslash", "a\"b\\c", "\"a\\\"b\\\\c\""},
        {"short escapes", "\b\f\n\r\t", "\"\\b\\f\\n\\r\\t\""},
        {"other controls", std::string("\x01\x1f", 2) + std::string(1, '\0'), "\"\\u0001\\u001f\\u0000\""},
        {"DEL is no control for JSON", "\x7f", "\"\x7f\""},
        {"slash stays", "/dev/ttyUSB0", "\"/dev/ttyUSB0\""},
        {"two-byte UTF-8", "Gr\xC3\xBC\xC3\x9F" "e", "\"Gr\xC3\xBC\xC3\x9F" "e\""},
        {"Korean", "\xEA\xB5\xB4\xEB\xA6\xBC", "\"\xEA\xB5\xB4\xEB\xA6\xBC\""},
        {"four-byte UTF-8", "\xF0\x9F\x96\xA8", "\"\xF0\x9F\x96\xA8\""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(JsonString(c.text), c.written);
        const Json parsed = Json::parse(JsonObject().Add("k", c.text).Text(), nullptr, false);
        // Stops the test here, because looking up a key in a discarded value would throw.
        ASSERT_FALSE(parsed.is_discarded());
        EXPECT_EQ(parsed["k"].get<std::string>(), c.text);
    }
}

// The number of U+FFFD counts. E2 82 is a good start of a three-byte sequence, so the two bytes
// together give one. In ED A0 80, A0 may not follow ED, so no longer start exists and each of the
// three bytes gives its own.
TEST(JsonWriterTest, BytesThatAreNoUtf8BecomeReplacementCharacters) {
    const std::string kReplacement = "\xEF\xBF\xBD";
    const struct {
        const char* name;
        std::string text;
        std::string read_back;
    } cases[] = {
        {"Latin-1 byte", "caf\xE9.bin", "caf" + kReplacement + ".bin"},
        {"stray continuation", "a\x80z", "a" + kReplacement + "z"},
        {"cut sequence at the end", "a\xE2\x82", "a" + kReplacement},  // one sequence, cut
        {"overlong slash", "\xC0\xAF", kReplacement + kReplacement},
        {"surrogate", "\xED\xA0\x80", kReplacement + kReplacement + kReplacement},
        {"above U+10FFFF", "\xF4\x90\x80\x80", kReplacement + kReplacement + kReplacement + kReplacement},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Json parsed = Json::parse(JsonObject().Add("k", c.text).Text(), nullptr, false);
        ASSERT_FALSE(parsed.is_discarded());
        EXPECT_EQ(parsed["k"].get<std::string>(), c.read_back);
    }
}

TEST(JsonWriterTest, ObjectsHoldEveryKindOfValue) {
    // The list is written first and goes in through AddRaw as finished JSON; Add would turn its
    // text into one quoted string.
    JsonArray list;
    list.Add(JsonObject().Add("port", "COM3")).Add(JsonObject());
    const std::string text = JsonObject()
                                 .Add("name", "x")
                                 .Add("count", std::size_t{2097159})
                                 .Add("negative", -4)
                                 .Add("rate", 1234.5)
                                 .Add("infinite", std::numeric_limits<double>::infinity())
                                 .Add("yes", true)
                                 .AddNull("nothing")
                                 .AddRaw("list", list.Text())
                                 .Add("key \"quoted\"", "v")
                                 .Text();
    const Json parsed = Json::parse(text, nullptr, false);
    ASSERT_FALSE(parsed.is_discarded()) << text;
    EXPECT_EQ(parsed["name"], "x");
    EXPECT_EQ(parsed["count"], 2097159u);
    EXPECT_EQ(parsed["negative"], -4);
    EXPECT_DOUBLE_EQ(parsed["rate"].get<double>(), 1234.5);
    // JSON has no number for infinity, so the writer puts null in its place.
    EXPECT_TRUE(parsed["infinite"].is_null());
    EXPECT_EQ(parsed["yes"], true);
    EXPECT_TRUE(parsed["nothing"].is_null());
    // An ASSERT, because indexing a const array past its end is undefined.
    ASSERT_EQ(parsed["list"].size(), 2u);
    EXPECT_EQ(parsed["list"][0]["port"], "COM3");
    EXPECT_TRUE(parsed["list"][1].empty());
    EXPECT_EQ(parsed["key \"quoted\""], "v");
    EXPECT_EQ(text.find('\n'), std::string::npos);  // one line
}

}  // namespace
}  // namespace kivo::cli
