// The serial and printer devices the port list shows, found through libudev
// on the real backend, with the devices emulated by umockdev (the program
// runs under umockdev-wrapper).
#include "platform/posix/local_devices.h"

#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <string>
#include <vector>

#include "tests/usb/device_world.h"
#include "tests/usb/usb_testbed.h"

namespace win::posix {
namespace {

using kivo::test::MockUart;
using kivo::test::UsbTestbed;

struct Expected {
    std::string devnode;
    LocalDeviceKind kind;
    std::string maker;
    std::string model;
    std::string serial;
};

void ExpectDevices(const std::vector<LocalDevice>& found, const std::vector<Expected>& expected) {
    ASSERT_EQ(found.size(), expected.size());
    for (std::size_t i = 0; i < found.size(); ++i) {
        SCOPED_TRACE(expected[i].devnode);
        EXPECT_EQ(found[i].devnode, expected[i].devnode);
        EXPECT_STREQ(KindName(found[i].kind), KindName(expected[i].kind));
        EXPECT_EQ(found[i].maker, expected[i].maker);
        EXPECT_EQ(found[i].model, expected[i].model);
        EXPECT_EQ(found[i].serial, expected[i].serial);
    }
}

class LocalDevicesTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(testbed_.Active())
            << "the device tests must run under umockdev-wrapper (libumockdev-preload)";
    }
    UsbTestbed testbed_;
};

TEST_F(LocalDevicesTest, SerialDevicesWithTheirMakersModelsAndSerialNumbers) {
    ASSERT_TRUE(testbed_.AddRecord(kivo::test::PluggedWorldRecord())) << testbed_.Error();
    // ttyS1 is a placeholder line of the 8250 driver: no port.
    ExpectDevices(EnumerateSerialDevices(),
                  {
                      {"/dev/ttyACM0", LocalDeviceKind::UsbModem, "Arduino (www.arduino.cc)",
                       "Uno R3 (CDC ACM)", "85736323838351F0C1E1"},
                      {"/dev/ttyS0", LocalDeviceKind::Uart, "", "16550A UART", ""},
                      {"/dev/ttyUSB0", LocalDeviceKind::UsbSerial, "FTDI", "FT232R USB UART", "A50285BI"},
                      {"/dev/ttyUSB1", LocalDeviceKind::UsbSerial, "Prolific Technology, Inc.",
                       "PL2303 Serial Port / Mobile Action MA-8910P", ""},
                  });
}

TEST_F(LocalDevicesTest, PrinterDevicesOfParallelPortsAndUsbPrinters) {
    ASSERT_TRUE(testbed_.AddRecord(kivo::test::PluggedWorldRecord())) << testbed_.Error();
    // An input device's usbmisc node is no printer.
    ASSERT_FALSE(testbed_.AddOrphanLp("lp7").empty()) << testbed_.Error();
    ExpectDevices(EnumeratePrinterDevices(),
                  {
                      {"/dev/lp0", LocalDeviceKind::Parallel, "", "", ""},
                      // Named only by the USB device's own strings (the model
                      // padded with spaces, as some firmware does).
                      {"/dev/usb/lp0", LocalDeviceKind::UsbPrinter, "KIVO", "Label Printer K2", "SERIAL"},
                      // Named by udev: the hardware database's maker, the
                      // device's model with its underscores undone.
                      {"/dev/usb/lp1", LocalDeviceKind::UsbPrinter, "Seiko Epson Corp.", "USB Printer",
                       "L5XX012345"},
                  });
}

// The kernel makes ttyS nodes for every line the 8250 driver was built for;
// only lines with a UART behind them are ports.
TEST_F(LocalDevicesTest, OnlyTtySLinesWithAUartAreListed) {
    struct UartCase {
        MockUart uart;
        std::string model;  // empty: not listed
    };
    const UartCase cases[] = {
        // The board's UART, found by PnP.
        {{"ttyS0", "/devices/pnp0/00:05", "serial", "4"}, "16550A UART"},
        // The 8250 driver's placeholder lines: type 0, or no type at all.
        {{"ttyS1", "/devices/platform/serial8250", "serial8250", "0"}, ""},
        {{"ttyS2", "/devices/platform/serial8250", "serial8250", std::nullopt}, ""},
        // A legacy port the 8250 driver probed and found.
        {{"ttyS3", "/devices/platform/serial8250", "serial8250", "3"}, "16550 UART"},
        // A PnP line without a UART.
        {{"ttyS4", "/devices/pnp0/00:06", "serial", "0"}, ""},
        // Other drivers' ports, with and without a type the serial core knows.
        {{"ttyS5", "/devices/platform/dw-apb-uart.0", "dw-apb-uart", "21"}, "UART type 21"},
        {{"ttyS6", "/devices/pci0000:00/0000:00:16.3", "serial", std::nullopt}, "UART (serial)"},
        // Hardware no driver has taken.
        {{"ttyS7", "/devices/platform/serial8251", "", std::nullopt}, ""},
        // Lines counted past 9 come after ttyS9, not after ttyS1.
        {{"ttyS10", "/devices/pnp0/00:07", "serial", "4"}, "16550A UART"},
    };
    std::vector<Expected> expected;
    std::set<std::string> hardware;
    for (const UartCase& c : cases) {
        const bool new_hardware = hardware.insert(c.uart.hardware).second;
        ASSERT_TRUE(testbed_.AddRecord(kivo::test::UartRecord(c.uart, new_hardware)))
            << testbed_.Error();
        if (!c.model.empty()) {
            expected.push_back({"/dev/" + c.uart.name, LocalDeviceKind::Uart, "", c.model, ""});
        }
    }
    ExpectDevices(EnumerateSerialDevices(), expected);
}

}  // namespace
}  // namespace win::posix
