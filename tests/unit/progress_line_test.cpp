// The progress line of kivo-cli on a terminal: whatever the width and the
// frame's size, it fits, says the stage, and shows the bytes and the rate in
// units a person reads.
#include "tools/kivo-cli/progress_line.h"

#include <gtest/gtest.h>

#include <string>

namespace kivo::cli {
namespace {

TEST(ProgressLineTest, RatesAreShownInTheUnitThatSuitsThem) {
    const struct {
        double rate;
        const char* text;
    } cases[] = {
        {0, "0 B/s"},
        {-5, "0 B/s"},
        {960, "960 B/s"},  // 9600 bit/s
        {1023, "1023 B/s"},
        {1024, "1.0 KiB/s"},
        {11520, "11.2 KiB/s"},  // 115200 bit/s
        {1048575, "1024.0 KiB/s"},
        {1048576, "1.00 MiB/s"},
        {12.5 * 1048576, "12.50 MiB/s"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(RateText(c.rate), c.text) << c.rate;
    }
}

TEST(ProgressLineTest, TheLineFitsEveryWidthAndKeepsWhatMattersMost) {
    const std::string sending = "sending the frame";
    const std::string longest = "waiting for the printer to take the last bytes";
    const struct {
        std::size_t columns;
        std::string stage;
        std::size_t bytes;
        std::size_t total;
        double rate;
        const char* expected;  // the whole line
    } cases[] = {
        // Before the frame's size is known: the stage alone, never "0/0".
        {80, "opening the link", 0, 0, -1, "opening the link"},
        {80, "probing the printer", 0, 0, -1, "probing the printer"},
        {10, "probing the printer", 0, 0, -1, "probing t"},
        // A kind 7 frame on 80 columns: everything, the bar as wide as fits.
        {80, sending, 524295, 1048590, 1.5 * 1048576,
         "sending the frame [###########-----------]  50% 524295/1048590 bytes 1.50 MiB/s"},
        // The wide terminal of before: the bar at its widest, no wider.
        {200, sending, 0, 262154, 0,
         "sending the frame [------------------------------]   0% 0/262154 bytes 0 B/s"},
        // Narrower: the rate goes first, then the bytes.
        {60, sending, 131077, 262154, 11520,
         "sending the frame [#######-------]  50% 131077/262154 bytes"},
        {50, sending, 131077, 262154, 11520, "sending the frame [######-------]  50% 11.2 KiB/s"},
        {40, sending, 262154, 262154, 11520, "sending the frame [##############] 100%"},
        {30, sending, 262154, 262154, 11520, "sending the frame 100%"},
        {12, sending, 262154, 262154, 11520, "sendin 100%"},
        {80, longest, 262154, 262154, 11520,
         "waiting for the printer to take the last bytes [##############] 100% 11.2 KiB/s"},
    };
    for (const auto& c : cases) {
        ProgressFacts facts;
        facts.stage = c.stage;
        facts.bytes = c.bytes;
        facts.total = c.total;
        facts.rate = c.rate;
        const std::string line = ProgressLine(facts, c.columns);
        EXPECT_EQ(line, c.expected) << c.columns << " columns";
        EXPECT_LT(line.size(), c.columns) << line;
        EXPECT_EQ(line.find("0/0"), std::string::npos) << line;
    }
}

TEST(ProgressLineTest, EveryLineOfSeveralPortsFitsTheTerminal) {
    for (const std::size_t columns : {40u, 60u, 80u, 100u, 132u, 200u}) {
        for (const std::size_t total : {0u, 32782u, 262154u, 1048590u}) {
            ProgressFacts facts;
            facts.lead = "COM10 (/dev/ttyUSB12)  ";
            facts.stage = "sending the frame";
            facts.bytes = total / 3;
            facts.total = total;
            facts.rate = total > 0 ? 3000.0 : -1;
            const std::string line = ProgressLine(facts, columns);
            EXPECT_LT(line.size(), columns) << line;
            EXPECT_EQ(line.rfind(facts.lead, 0), 0u) << line;
            if (columns >= 80) {
                EXPECT_NE(line.find("sending the frame"), std::string::npos) << line;
            }
        }
    }
}

TEST(ProgressLineTest, TheWidthComesFromColumnsThenTheTerminalThen80) {
    EXPECT_EQ(TerminalWidth("100", 132), 100u);
    EXPECT_EQ(TerminalWidth("40", 0), 40u);
    EXPECT_EQ(TerminalWidth(nullptr, 132), 132u);
    EXPECT_EQ(TerminalWidth("", 132), 132u);
    EXPECT_EQ(TerminalWidth("wide", 132), 132u);
    EXPECT_EQ(TerminalWidth("0", 132), 132u);
    EXPECT_EQ(TerminalWidth("80x", 0), 80u);
    EXPECT_EQ(TerminalWidth(nullptr, 0), 80u);
}

}  // namespace
}  // namespace kivo::cli
