// The window's fixed tables: list texts in item order, baud codes, message
// texts exactly as shown, and the port name text.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "frontend/fixed_tables.h"
#include "platform/port_names.h"

namespace kivo {
namespace {

std::vector<std::string> Texts(const char* (*lookup)(int), int count) {
    std::vector<std::string> out;
    for (int i = 0; i < count; ++i) out.emplace_back(lookup(i));
    return out;
}

// CTest runs every test in a process of its own, so nothing has written the
// text yet; the download commands are the only writers.
TEST(FixedTablesTest, PortNameTextStartsEmpty) { EXPECT_EQ(PortNameText(), ""); }

TEST(FixedTablesTest, PortNameTextKeepsWhatIsWritten) {
    SetPortNameText("COM3");
    EXPECT_EQ(PortNameText(), "COM3");
    SetPortNameText("192.168.0.7");
    EXPECT_EQ(PortNameText(), "192.168.0.7");
    SetPortNameText("");
    EXPECT_EQ(PortNameText(), "");
}

TEST(FixedTablesTest, PortListInItemOrder) {
    const std::vector<std::string> expected = {
        "LPT1", "LPT2", "LPT3", "USB",  "TCPIP", "COM1", "COM2", "COM3",
        "COM4", "COM5", "COM6", "COM7", "COM8",  "COM9", "COM10",
    };
    EXPECT_EQ(Texts(PortText, static_cast<int>(kPortCount)), expected);
    EXPECT_STREQ(kPortTexts.back(), "COM10");
    EXPECT_EQ(PortText(-1), nullptr);
    EXPECT_EQ(PortText(static_cast<int>(kPortCount)), nullptr);
}

// The window's serial and parallel items are exactly the ports the platform
// opens by name, so every item the operator can pick reaches a device.
TEST(FixedTablesTest, SerialAndParallelItemsAreTheDevicePorts) {
    std::vector<std::string_view> items;
    for (int i = 0; i < static_cast<int>(kPortCount); ++i) {
        if (IsSerialPortIndex(i) || IsParallelPortIndex(i)) items.push_back(PortText(i));
        EXPECT_EQ(win::IsDevicePortName(PortText(i)), IsSerialPortIndex(i) || IsParallelPortIndex(i))
            << PortText(i);
    }
    std::vector<std::string_view> devices(win::kDevicePortNames.begin(), win::kDevicePortNames.end());
    std::sort(items.begin(), items.end());
    std::sort(devices.begin(), devices.end());
    EXPECT_EQ(items, devices);
    EXPECT_FALSE(win::IsDevicePortName("com1"));
    EXPECT_FALSE(win::IsDevicePortName("COM11"));
    EXPECT_FALSE(win::IsDevicePortName("COM0"));
}

TEST(FixedTablesTest, NamedPortIndices) {
    EXPECT_STREQ(PortText(kPortIndexLpt1), "LPT1");
    EXPECT_STREQ(PortText(kPortIndexLpt3), "LPT3");
    EXPECT_STREQ(PortText(kPortIndexUsb), "USB");
    EXPECT_STREQ(PortText(kPortIndexNetwork), "TCPIP");
    EXPECT_STREQ(PortText(kPortIndexFirstSerial), "COM1");
    EXPECT_STREQ(PortText(kPortIndexLastSerial), "COM10");
    const struct {
        int index;
        bool parallel, serial;
    } cases[] = {
        {0, true, false},  {2, true, false},  {3, false, false}, {4, false, false},
        {5, false, true},  {14, false, true}, {15, false, false}, {-1, false, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(IsParallelPortIndex(c.index), c.parallel) << c.index;
        EXPECT_EQ(IsSerialPortIndex(c.index), c.serial) << c.index;
    }
}

TEST(FixedTablesTest, SpeedListAndBaudCodes) {
    const std::vector<std::string> expected = {"4800", "9600", "19200", "38400", "57600", "115200"};
    EXPECT_EQ(Texts(SpeedText, static_cast<int>(kSpeedCount)), expected);
    EXPECT_STREQ(kSpeedTexts.back(), "115200");
    EXPECT_EQ(SpeedText(6), nullptr);
    const struct {
        int index;
        int code;
    } cases[] = {{0, 5}, {1, 6}, {2, 7}, {3, 8}, {4, 9}, {5, 10}};
    for (const auto& c : cases) EXPECT_EQ(BaudCodeOfSpeedIndex(c.index), c.code) << c.index;
}

TEST(FixedTablesTest, InitialSelections) {
    EXPECT_EQ(kInitialPortIndex, 0);
    EXPECT_STREQ(PortText(kInitialPortIndex), "LPT1");
    EXPECT_EQ(kInitialSpeedIndex, 3);
    EXPECT_STREQ(SpeedText(kInitialSpeedIndex), "38400");
    EXPECT_EQ(BaudCodeOfSpeedIndex(kInitialSpeedIndex), 8);
}

TEST(FixedTablesTest, MessageTextsByNumber) {
    const struct {
        int number;
        const char* named;
        const char* text;
    } cases[] = {
        {1, kMsgSelectFile, "You have to select file!"},
        {2, kMsgFileErrorTitle, "File Error"},
        {3, kMsgCannotOpenPort, "Cannot open the port!"},
        {4, kMsgPortErrorTitle, "Port Error"},
        {5, kMsgCannotTransmit, "Communication error. Can not be transmitted!"},
        {6, kMsgCommErrorTitle, "Communication Error"},
        {7, kMsgFirmwareConfirm, "Firmware file is written in the flash memory of device. Continue it?"},
        {8, kMsgFirmwareConfirmTitle, "Firmware Setup"},
        {9, kMsgFirmwareDone,
         "Upload finished, and Writting of Firmware file completed.\n Firmware becomes available "
         "after the reset of a device."},
        {10, kMsgFirmwareDoneTitle, "Firmware Setup"},
        {11, kMsgFontConfirm, "Font file is written in the flash memory of device. Continue it?"},
        {12, kMsgFontConfirmTitle, "Font Setup"},
        {13, kMsgSelectBinaryFile, "You have to select binary file!"},
        {14, kMsgFont2TooBig, "Font2 file is too Big.(MAX 960KBYTE)"},
        {15, kMsgFont3TooBig, "Font3 file is too Big.(MAX 448KBYTE)"},
        {16, kMsgFontSizeError, "Font Size error"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(MessageText(c.number), c.named) << c.number;
        EXPECT_STREQ(MessageText(c.number), c.text) << c.number;
    }
    EXPECT_EQ(MessageText(0), nullptr);
    EXPECT_EQ(MessageText(17), nullptr);
    EXPECT_EQ(MessageText(-3), nullptr);
}

TEST(FixedTablesTest, FirmwareTitlesReadTheSameButAreHeldSeparately) {
    EXPECT_STREQ(MessageText(8), MessageText(10));
    EXPECT_NE(static_cast<const void*>(MessageText(8)), static_cast<const void*>(MessageText(10)));
}

TEST(FixedTablesTest, FirmwareDoneTextHasOneLineFeedFollowedByASpace) {
    const std::string_view text = MessageText(9);
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1);
    const auto at = text.find('\n');
    ASSERT_NE(at, std::string_view::npos);
    ASSERT_LT(at + 1, text.size());
    EXPECT_EQ(text[at + 1], ' ');
    EXPECT_EQ(text.find('\r'), std::string_view::npos);
    EXPECT_NE(text.find("Writting"), std::string_view::npos);
}

}  // namespace
}  // namespace kivo
