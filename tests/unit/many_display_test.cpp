// The several-port display shows what each child kivo-cli wrote: its stage
// texts, its message and how it died. A child's words are text for the
// terminal, never sequences that steer it; the display's own sequences
// (cursor up, erase the line) stay.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <cstdint>
#include <vector>

#include "tests/support/temp_dir.h"
#include "tools/kivo-cli/many_display.h"
#include "tools/kivo-cli/port_upload_state.h"

namespace kivo::cli {
namespace {

// A child's words as a JSON reader hands them over: the controls are raw.
const std::string kStage = R"({"port":"127.0.0.1","event":"stage","stage":"probe","text":"probing\u001b]2;TITLE\u0007\u001b[2J"})";
const std::string kResult =
    R"({"port":"127.0.0.1","event":"result","result":-4,"exit_status":4,"seconds":1.5,)"
    R"("message":"communication error\u001b[31m RED \u009b2J","reason":"x","device":"\u001b[H"})";

std::vector<PortUploadState> Ports() {
    std::vector<PortUploadState> ports(2);
    ports[0].port = ports[0].display = "127.0.0.1";
    EXPECT_TRUE(ports[0].TakeLine(kStage));
    EXPECT_TRUE(ports[0].TakeLine(kResult));
    ports[0].End(0, "");
    ports[1].port = ports[1].display = "127.0.0.2";
    ports[1].End(9, "cut \x1b[2J\xC2\x9B" "dead");  // SIGKILL, its last line on standard error
    return ports;
}

// What the display wrote to a file standing for standard error.
template <class Draw>
std::string Written(bool terminal, Draw draw) {
    test::TempDir dir;
    const std::string path = dir.File("stderr.txt");
    {
        const std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "wb"), &std::fclose);
        EXPECT_NE(file, nullptr);
        if (file == nullptr) return {};
        ManyDisplay display(file.get(), terminal);
        draw(display);
    }
    const std::vector<std::uint8_t> bytes = test::ReadAll(path);
    return std::string(bytes.begin(), bytes.end());
}

// The sequences the display itself writes: ESC [ digits A, ESC [ K. Any
// other control, C1 control or escape is the child's.
std::string ForeignControls(const std::string& text) {
    std::string found;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c == 0x1B) {
            std::size_t j = i + 1;
            if (j < text.size() && text[j] == '[') {
                ++j;
                while (j < text.size() && text[j] >= '0' && text[j] <= '9') ++j;
                if (j < text.size() && (text[j] == 'A' || (text[j] == 'K' && j == i + 2))) {
                    i = j;
                    continue;
                }
            }
            found += "ESC at " + std::to_string(i) + "; ";
        } else if ((c < 0x20 && c != '\n' && c != '\r') || c == 0x7F ||
                   (c == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) < 0xA0)) {
            found += "byte " + std::to_string(c) + " at " + std::to_string(i) + "; ";
        }
    }
    return found;
}

TEST(ManyDisplayTest, AChildsWordsCannotSteerTheTerminal) {
    const std::vector<PortUploadState> ports = Ports();
    for (const bool terminal : {false, true}) {
        SCOPED_TRACE(terminal ? "terminal" : "plain lines");
        const std::string text = Written(terminal, [&](ManyDisplay& d) {
            PortUploadState starting = ports[0];
            starting.started = true;
            starting.ended = false;
            d.Update({starting, ports[1]}, true);
            d.StageChanged(ports[0]);
            d.Ended(ports[0]);
            d.Ended(ports[1]);
            d.Update(ports, true);
            d.Summary(ports, 4);
        });
        EXPECT_EQ(ForeignControls(text), "") << text;
        EXPECT_NE(text.find("communication error\\x1B[31m RED \\xC2\\x9B2J"), std::string::npos) << text;
        EXPECT_NE(text.find("\\x1B[H"), std::string::npos) << text;  // the device as the child named it
        EXPECT_NE(text.find("cut \\x1B[2J\\xC2\\x9Bdead"), std::string::npos) << text;
        if (terminal) {
            // The display's own redraw is still there: up two lines (the running
            // port and the counts), each erased.
            EXPECT_NE(text.find("\033[2A\r\033[K"), std::string::npos) << text;
        } else {
            EXPECT_NE(text.find("kivo-cli: 127.0.0.1: probing\\x1B]2;TITLE\\x07\\x1B[2J\n"), std::string::npos)
                << text;
        }
    }
}

// Sets an environment variable for the test, both systems.
void SetVariable(const char* name, const char* value) {
#ifdef _WIN32
    ::_putenv_s(name, value);
#else
    if (*value == '\0') ::unsetenv(name); else ::setenv(name, value, 1);
#endif
}

// The heights of the live view the redraws move up over.
std::vector<std::size_t> ViewHeights(const std::string& text) {
    std::vector<std::size_t> ups;
    for (std::size_t at = text.find("\033["); at != std::string::npos; at = text.find("\033[", at + 1)) {
        std::size_t end = at + 2;
        while (end < text.size() && text[end] >= '0' && text[end] <= '9') ++end;
        if (end < text.size() && text[end] == 'A' && end > at + 2) {
            ups.push_back(std::stoul(text.substr(at + 2, end - at - 2)));
        }
    }
    return ups;
}

TEST(ManyDisplayTest, HundredsOfPortsKeepTheViewWithinTheTerminal) {
    SetVariable("LINES", "12");
    SetVariable("COLUMNS", "60");
    std::vector<PortUploadState> ports(300);
    for (std::size_t i = 0; i < ports.size(); ++i) {
        ports[i].port = ports[i].display = "10.0." + std::to_string(i / 250) + "." + std::to_string(i % 250 + 1);
        ports[i].started = i < 50;
        ports[i].ended = i < 10;
    }
    ports[3].exit_status = 3;
    ports[3].message = "communication error";
    const std::string text = Written(true, [&](ManyDisplay& d) {
        d.Update(ports, true);
        ports[20].ended = true;  // one more finishes, one more starts
        ports[50].started = true;
        d.Ended(ports[20]);
        d.Note("Ctrl+C: stopping: no further upload starts");
        d.Update(ports, true);
    });
    SetVariable("LINES", "");
    SetVariable("COLUMNS", "");
    // At most 12 - 1 lines each time, the cursor's own row kept: the view
    // never scrolls off the screen, so its redraw stays in place.
    for (const std::size_t up : ViewHeights(text)) {
        EXPECT_LE(up, 11u) << text;
    }
    ASSERT_EQ(ViewHeights(text).size(), 1u) << text;
    EXPECT_NE(text.find("40 running, 250 waiting, 10 finished (1 failed)"), std::string::npos) << text;
    EXPECT_NE(text.find("... and 31 more running"), std::string::npos) << text;
    EXPECT_NE(text.find("40 running, 249 waiting, 11 finished (1 failed)"), std::string::npos) << text;
    // The finished port and the note stay above the view, each once.
    const std::string kept = "10.0.0.21  done in 0.0 s";
    ASSERT_NE(text.find(kept), std::string::npos) << text;
    EXPECT_EQ(text.find(kept, text.find(kept) + 1), std::string::npos) << text;
    EXPECT_NE(text.find("kivo-cli: Ctrl+C: stopping: no further upload starts"), std::string::npos) << text;
    // No line is wider than the terminal.
    std::size_t width = 0;
    for (const char c : text) {
        width = c == '\n' || c == '\r' ? 0 : width + 1;
        EXPECT_LT(width, 60u + 8u);  // the erase sequences are no columns
    }
}

}  // namespace
}  // namespace kivo::cli
