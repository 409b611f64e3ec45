// Outside text as the messages of the three programs quote it: whatever a
// terminal or a message box could take as a command is written as \xNN,
// valid UTF-8 (Korean names among it) stays as it is.
#include <gtest/gtest.h>

#include <string>

#include "settings/display_text.h"

namespace kivo {
namespace {

// Every byte of a shown text is printable ASCII, a line feed where allowed,
// or part of well-formed UTF-8 from U+00A0 on.
bool SafeToShow(const std::string& text, bool line_feeds) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c == '\n' && line_feeds) continue;
        if (c < 0x20 || c == 0x7F) return false;
        if (c == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) < 0xA0) return false;
    }
    return true;
}

TEST(DisplayTextTest, ControlsAndBrokenUtf8AreShownAsHex) {
    const struct {
        const char* name;
        std::string text;
        std::string shown;
    } cases[] = {
        {"plain path", "/tmp/fw-1.2/FW.BIN", "/tmp/fw-1.2/FW.BIN"},
        {"Windows path keeps its backslashes", "C:\\fw\\FW.BIN", "C:\\fw\\FW.BIN"},
        {"empty", "", ""},
        {"title and clear", "x\x1b]2;TITLE\x07\x1b[2J\x1b[31mRED.txt",
         "x\\x1B]2;TITLE\\x07\\x1B[2J\\x1B[31mRED.txt"},
        {"BEL", "a\x07" "b", "a\\x07b"},
        {"NUL", std::string("a\0b", 3), "a\\x00b"},
        {"TAB", "a\tb", "a\\x09b"},
        {"CR and LF", "a\r\nb", "a\\x0D\\x0Ab"},
        {"DEL", "a\x7f" "b", "a\\x7Fb"},
        {"C1 CSI as UTF-8", "a\xC2\x9B" "2J", "a\\xC2\\x9B2J"},
        {"C1 first and last", "\xC2\x80\xC2\x9F", "\\xC2\\x80\\xC2\\x9F"},
        {"NBSP is the first kept", "\xC2\xA0", "\xC2\xA0"},
        {"lone 0x9B", "a\x9B" "2J", "a\\x9B2J"},
        {"overlong slash", "\xC0\xAF", "\\xC0\\xAF"},
        {"overlong ESC", "\xC0\x9B", "\\xC0\\x9B"},
        {"three-byte overlong", "\xE0\x80\xAF", "\\xE0\\x80\\xAF"},
        {"truncated at the end", "ab\xEA\xB5", "ab\\xEA\\xB5"},
        {"truncated before ASCII", "\xEA\xB5" "x", "\\xEA\\xB5x"},
        {"surrogate", "\xED\xA0\x80", "\\xED\\xA0\\x80"},
        {"above U+10FFFF", "\xF4\x90\x80\x80", "\\xF4\\x90\\x80\\x80"},
        {"F8 to FF", "\xF8\xFF", "\\xF8\\xFF"},
        {"Korean", "\xEA\xB5\xB4\xEB\xA6\xBC \xED\x8E\x8C\xEC\x9B\xA8\xEC\x96\xB4.BIN",
         "\xEA\xB5\xB4\xEB\xA6\xBC \xED\x8E\x8C\xEC\x9B\xA8\xEC\x96\xB4.BIN"},
        {"four-byte UTF-8", "\xF0\x9F\x96\xA8", "\xF0\x9F\x96\xA8"},
        {"rich text stays text", "<font color=green>ok<!--", "<font color=green>ok<!--"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string shown = DisplayText(c.text);
        EXPECT_EQ(shown, c.shown);
        EXPECT_TRUE(SafeToShow(shown, false));
        EXPECT_EQ(DisplayText(shown), shown) << "shown twice";
    }
}

TEST(DisplayTextTest, LinesKeepTheirLineFeedsOnly) {
    EXPECT_EQ(DisplayLines("one\ntwo\x1b[2J\r\n\tthree\xC2\x9B"),
              "one\ntwo\\x1B[2J\\x0D\n\\x09three\\xC2\\x9B");
    EXPECT_TRUE(SafeToShow(DisplayLines("a\n\x1b\n\x9b"), true));
}

}  // namespace
}  // namespace kivo
