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

class UdevNameTest : public ::testing::TestWithParam<NameCase> {};

TEST_P(UdevNameTest, UnderscoresBecomeSpaces) {
    EXPECT_EQ(TextFromUdevName(GetParam().stored), GetParam().text);
}

INSTANTIATE_TEST_SUITE_P(Names, UdevNameTest,
                         ::testing::Values(NameCase{"FT232R_USB_UART", "FT232R USB UART"},
                                           NameCase{"FTDI", "FTDI"},
                                           NameCase{"Arduino__www.arduino.cc_", "Arduino www.arduino.cc"},
                                           NameCase{"_EPSON__", "EPSON"}, NameCase{"", ""}));

class UdevEncodedNameTest : public ::testing::TestWithParam<NameCase> {};

TEST_P(UdevEncodedNameTest, EscapesAreDecoded) {
    EXPECT_EQ(TextFromUdevEncoded(GetParam().stored), GetParam().text);
}

INSTANTIATE_TEST_SUITE_P(
    Names, UdevEncodedNameTest,
    ::testing::Values(NameCase{"Arduino\\x20\\x28www.arduino.cc\\x29", "Arduino (www.arduino.cc)"},
                      NameCase{"FTDI\\x20\\x20\\x20\\x20", "FTDI"},
                      NameCase{"Gr\\xc3\\xbcn", "Gr\xC3\xBCn"},
                      NameCase{"half\\x2", "half\\x2"}, NameCase{"odd\\xZZ", "odd\\xZZ"}));

}  // namespace
}  // namespace win::posix
