// The names udev keeps of a device, turned back into what the device says.
#include "platform/posix/device_identity.h"

#include <gtest/gtest.h>

#include <string>

namespace win::posix {
namespace {

struct NameCase {
    std::string stored;
    std::string text;
};

TEST(UdevNameTest, UnderscoresBecomeSpaces) {
    const NameCase cases[] = {
        {"FT232R_USB_UART", "FT232R USB UART"},
        {"FTDI", "FTDI"},
        {"Arduino__www.arduino.cc_", "Arduino www.arduino.cc"},
        {"_EPSON__", "EPSON"},
        {"", ""},
    };
    for (const NameCase& c : cases) {
        EXPECT_EQ(TextFromUdevName(c.stored), c.text) << c.stored;
    }
}

TEST(UdevNameTest, EncodedNamesHaveTheirEscapesDecoded) {
    const NameCase cases[] = {
        {"Arduino\\x20\\x28www.arduino.cc\\x29", "Arduino (www.arduino.cc)"},
        {"FTDI\\x20\\x20\\x20\\x20", "FTDI"},
        {"Gr\\xc3\\xbcn", "Gr\xC3\xBCn"},
        // Cut short or not hex: left as they are.
        {"half\\x2", "half\\x2"},
        {"odd\\xZZ", "odd\\xZZ"},
    };
    for (const NameCase& c : cases) {
        EXPECT_EQ(TextFromUdevEncoded(c.stored), c.text) << c.stored;
    }
}

}  // namespace
}  // namespace win::posix
