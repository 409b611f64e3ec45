// printer-sim's command-line values that are more than a number: --stall-at
// BYTES:MS, --status-at BYTES:STATE and --device [serial:|parallel:|usb:]PATH,
// each read as the program reads it, with the words of a refusal.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "tools/printer-sim/fault_options.h"

namespace kivo::sim {
namespace {

// Feeds tables of texts to three parsers that share one contract: an empty string means the text
// was taken, anything else is the refusal, and the output arguments change only when the text is
// taken. Each loop sets the outputs to known values, calls the parser, and compares the returned
// words and the outputs with the row. Refused rows therefore list the preset values, and the exact
// wording, with the offending text quoted in it, is part of what is checked.
TEST(FaultOptionsTest, StallAt) {
    const struct {
        std::string text;
        std::string error;  // empty: taken
        // 18446744073709551615 is the largest count that fits. One more is refused with the same
        // words as text that is no number at all, not as a value out of range.
        std::uint64_t bytes;
        int ms;
    } cases[] = {
        {"40960:8000", "", 40960, 8000},
        {"1:1", "", 1, 1},
        {"18446744073709551615:600000", "", 18446744073709551615u, 600000},
        {"0:100", "BYTES must be at least 1 in '0:100'", 0, 0},
        {"10:0", "MS must be from 1 to 600000 in '10:0'", 0, 0},
        {"10:600001", "MS must be from 1 to 600000 in '10:600001'", 0, 0},
        {"10", "expected BYTES:MS (two whole numbers, e.g. 40960:8000), not '10'", 0, 0},
        {"10:", "expected BYTES:MS (two whole numbers, e.g. 40960:8000), not '10:'", 0, 0},
        {":10", "expected BYTES:MS (two whole numbers, e.g. 40960:8000), not ':10'", 0, 0},
        {"-1:10", "expected BYTES:MS (two whole numbers, e.g. 40960:8000), not '-1:10'", 0, 0},
        {"1 :10", "expected BYTES:MS (two whole numbers, e.g. 40960:8000), not '1 :10'", 0, 0},
        {"1:10:5", "expected BYTES:MS (two whole numbers, e.g. 40960:8000), not '1:10:5'", 0, 0},
        {"18446744073709551616:10",
         "expected BYTES:MS (two whole numbers, e.g. 40960:8000), not '18446744073709551616:10'", 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // No accepted count is 0, so a 0 after the call can only be this starting value.
        std::uint64_t bytes = 0;
        int ms = 0;
        EXPECT_EQ(ParseStallAt(c.text, bytes, ms), c.error);
        EXPECT_EQ(bytes, c.bytes);  // untouched when refused
        EXPECT_EQ(ms, c.ms);
    }
}

// A missing or unreadable number gets the general refusal, as ':offline' does, while a good number
// with a bad state gets the one that names the state. The text splits at the first colon, so
// '10:error:1' has the state 'error:1'. States are case-sensitive.
TEST(FaultOptionsTest, StatusAt) {
    const std::string expected = "expected BYTES:STATE (a whole number and paper-out, offline or error, e.g. "
                                 "40960:paper-out), not ";
    const struct {
        std::string text;
        std::string error;  // empty: taken
        std::uint64_t bytes;
        PrinterState state;
    } cases[] = {
        {"40960:paper-out", "", 40960, PrinterState::PaperOut},
        {"1:offline", "", 1, PrinterState::Offline},
        {"700:error", "", 700, PrinterState::Error},
        {"0:error", "BYTES must be at least 1 in '0:error'", 0, PrinterState::Offline},
        {"10:Error", "STATE must be paper-out, offline or error, not 'Error' in '10:Error'", 0,
         PrinterState::Offline},
        {"10:paperout", "STATE must be paper-out, offline or error, not 'paperout' in '10:paperout'", 0,
         PrinterState::Offline},
        {"10:", "STATE must be paper-out, offline or error, not '' in '10:'", 0, PrinterState::Offline},
        {"10:error:1", "STATE must be paper-out, offline or error, not 'error:1' in '10:error:1'", 0,
         PrinterState::Offline},
        {"paper-out", expected + "'paper-out'", 0, PrinterState::Offline},
        {":offline", expected + "':offline'", 0, PrinterState::Offline},
        {"x:offline", expected + "'x:offline'", 0, PrinterState::Offline},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        std::uint64_t bytes = 0;
        // Refused rows expect Offline because it is set here. In '1:offline' it is also the parsed
        // state, and the count going from 0 to 1 shows that the text was read.
        PrinterState state = PrinterState::Offline;
        EXPECT_EQ(ParseStatusAt(c.text, bytes, state), c.error);
        EXPECT_EQ(bytes, c.bytes);  // untouched when refused
        EXPECT_EQ(state, c.state);
        // Refused texts may have no colon or no valid state, so only accepted ones are turned back
        // into words. For '40960:paper-out' the colon is at index 5, and the rest from index 6
        // must equal the state's name.
        if (c.error.empty()) {
            EXPECT_EQ(c.text.substr(c.text.find(':') + 1), PrinterStateName(state));
        }
    }
}

// Only an exact lower-case prefix selects a link, so 'Serial:/dev/ttyS1' is a path as a whole. The
// path's own name decides nothing: 'parallel:/dev/ttyS2' is Parallel, and '/dev/ttyS1' without a
// prefix is Auto. An empty path is refused with or without a prefix.
TEST(FaultOptionsTest, Device) {
    const struct {
        std::string text;
        std::string error;  // empty: taken
        DeviceLink link;
        std::string path;
    } cases[] = {
        {"/dev/ttyS1", "", DeviceLink::Auto, "/dev/ttyS1"},
        {"/dev/g_printer0", "", DeviceLink::Auto, "/dev/g_printer0"},
        {"serial:/dev/ttyUSB0", "", DeviceLink::Serial, "/dev/ttyUSB0"},
        {"parallel:/dev/ttyS2", "", DeviceLink::Parallel, "/dev/ttyS2"},
        {"usb:/dev/g_printer1", "", DeviceLink::Usb, "/dev/g_printer1"},
        {"usb:serial:x", "", DeviceLink::Usb, "serial:x"},  // one prefix; the rest is the path
        {"Serial:/dev/ttyS1", "", DeviceLink::Auto, "Serial:/dev/ttyS1"},
        {"ttyS1", "", DeviceLink::Auto, "ttyS1"},
        {"", "expected [serial:|parallel:|usb:]PATH, a device's path, not ''", DeviceLink::Auto, "kept"},
        {"usb:", "expected [serial:|parallel:|usb:]PATH, a device's path, not 'usb:'", DeviceLink::Auto, "kept"},
        {"serial:", "expected [serial:|parallel:|usb:]PATH, a device's path, not 'serial:'", DeviceLink::Auto,
         "kept"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // The path 'kept' appears in no input, so finding it afterwards proves that a refusal
        // wrote nothing, not even the link of a prefix it had recognised, as in 'usb:'.
        DeviceArgument device{DeviceLink::Auto, "kept"};
        EXPECT_EQ(ParseDeviceArgument(c.text, device), c.error);
        EXPECT_EQ(device.link, c.link);
        EXPECT_EQ(device.path, c.path);
    }
}

}  // namespace
}  // namespace kivo::sim
