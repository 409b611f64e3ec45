// kivo-cli's JSON writer: its documents are read back by an independent
// parser (nlohmann/json), so escaping and structure are checked against what
// JSON readers accept, not against our own idea of it.
#include "tools/kivo-cli/json_writer.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <iterator>
#include <string>

namespace kivo::cli {
namespace {

struct StringCase {
    std::string value;     // what is written
    std::string escaped;   // how it must appear in the document
    std::string readback;  // what a JSON reader gets back
};

const StringCase kStringCases[] = {
        StringCase{"FTDI FT232R USB UART", "FTDI FT232R USB UART", "FTDI FT232R USB UART"},
        StringCase{"say \"hi\"", "say \\\"hi\\\"", "say \"hi\""},
        StringCase{"\\\\?\\usb#vid", "\\\\\\\\?\\\\usb#vid", "\\\\?\\usb#vid"},
        StringCase{"a/b", "a/b", "a/b"},
        StringCase{"\b\f\n\r\t", "\\b\\f\\n\\r\\t", "\b\f\n\r\t"},
        StringCase{std::string("\x00\x01\x1b[31m\x1f\x7f", 9), "\\u0000\\u0001\\u001b[31m\\u001f\\u007f",
                   std::string("\x00\x01\x1b[31m\x1f\x7f", 9)},
        // UTF-8 passes through: two, three and four byte sequences.
        StringCase{"Gr\xC3\xBC\xC3\x9F \xEA\xB5\xB4\xEB\xA6\xBC \xF0\x9F\x96\xA8",
                   "Gr\xC3\xBC\xC3\x9F \xEA\xB5\xB4\xEB\xA6\xBC \xF0\x9F\x96\xA8",
                   "Gr\xC3\xBC\xC3\x9F \xEA\xB5\xB4\xEB\xA6\xBC \xF0\x9F\x96\xA8"},
        // Bytes that are not UTF-8 become U+FFFD, one for each: a Latin-1
        // byte, a sequence cut short, an overlong '/', a surrogate, a code
        // point beyond U+10FFFF, a stray continuation byte.
        StringCase{"M\xFCller", "M\xEF\xBF\xBDller", "M\xEF\xBF\xBDller"},
        StringCase{"x\xE2\x82", "x\xEF\xBF\xBD\xEF\xBF\xBD", "x\xEF\xBF\xBD\xEF\xBF\xBD"},
        StringCase{"\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD", "\xEF\xBF\xBD\xEF\xBF\xBD"},
        StringCase{"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD",
                   "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
        StringCase{"\xF4\x90\x80\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD",
                   "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
        StringCase{"\x80z", "\xEF\xBF\xBDz", "\xEF\xBF\xBDz"},
};

TEST(JsonWriterTest, StringsAreEscapedAsJsonAsksAndReadBack) {
    for (std::size_t i = 0; i < std::size(kStringCases); ++i) {
        const StringCase& c = kStringCases[i];
        SCOPED_TRACE("case " + std::to_string(i));
        EXPECT_EQ(JsonString(c.value), "\"" + c.escaped + "\"");
        JsonWriter json;
        json.BeginObject().Member("k", c.value).EndObject();
        const nlohmann::json parsed = nlohmann::json::parse(json.Text());
        EXPECT_EQ(parsed.at("k").get<std::string>(), c.readback);
    }
}

TEST(JsonWriterTest, WritesNestedDocumentsWithCommasAndIndentation) {
    JsonWriter json;
    json.BeginObject();
    json.Key("ports").BeginArray();
    json.BeginObject().Member("name", "COM3").Member("device", "/dev/ttyUSB0").EndObject();
    json.BeginObject().Member("name", "USB").Member("printers", std::int64_t{-2}).EndObject();
    json.EndArray();
    json.Key("empty").BeginArray().EndArray();
    json.Key("nothing").BeginObject().EndObject();
    json.Member("accepted", true).Member("refused", false).Key("serial").Null();
    json.EndObject();

    EXPECT_EQ(json.Text(),
              "{\n"
              "  \"ports\": [\n"
              "    {\n"
              "      \"name\": \"COM3\",\n"
              "      \"device\": \"/dev/ttyUSB0\"\n"
              "    },\n"
              "    {\n"
              "      \"name\": \"USB\",\n"
              "      \"printers\": -2\n"
              "    }\n"
              "  ],\n"
              "  \"empty\": [],\n"
              "  \"nothing\": {},\n"
              "  \"accepted\": true,\n"
              "  \"refused\": false,\n"
              "  \"serial\": null\n"
              "}\n");
    const nlohmann::json parsed = nlohmann::json::parse(json.Text());
    EXPECT_EQ(parsed.at("ports").at(1).at("printers").get<int>(), -2);
    EXPECT_TRUE(parsed.at("serial").is_null());
}

TEST(JsonWriterTest, KeysAreEscapedLikeValues) {
    JsonWriter json;
    json.BeginObject().Member("a\"b\n", "v").EndObject();
    EXPECT_EQ(nlohmann::json::parse(json.Text()).at("a\"b\n").get<std::string>(), "v");
}

}  // namespace
}  // namespace kivo::cli
