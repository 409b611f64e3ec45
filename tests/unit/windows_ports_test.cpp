// The port list of Windows made from the system's lists: a port the Ports
// class and the serial device map both hold shows once, one only of them
// holds still shows, and what SetupAPI says of a device reaches the list.
// Plain logic: runs on both systems.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "core/windows_ports.h"

namespace kivo {
namespace {

using win::win32::LocalComPort;
using win::win32::LocalDeviceIdentity;
using win::win32::LocalUsbPrinter;
using win::win32::PortsClassDevice;

// The path spells the serial in small letters, while the instance id used with it below says
// KIVO0001. The expected results show which of the two reaches the list.
const char kKivoPrinter[] = "\\\\?\\usb#vid_0525&pid_a700#kivo0001#{28d78fad-5a12-11d1-ae5b-0000f803a8c2}";
const char kOtherPrinter[] =
    "\\\\?\\usb#vid_04b8&pid_0202#5&1a2b3c4d&0&2#{28d78fad-5a12-11d1-ae5b-0000f803a8c2}";

// Each row gives the three hints a port can come with. Some are empty, because a port found in
// just one of the system's lists lacks what the other would tell. With no hint that fits, the kind
// falls back to plain serial, as for the Bluetooth and ROOT rows.
TEST(WindowsPortsTest, KindFromTheDriverItsServiceOrItsBus) {
    struct Case {
        const char* driver;
        const char* service;
        const char* instance_id;
        const char* kind;
    };
    const Case cases[] = {
        {"\\Device\\Serial0", "", "", "uart"},
        {"", "Serial", "ACPI\\PNP0501\\1", "uart"},
        {"\\Device\\USBSER000", "", "", "usb-acm"},
        {"", "usbser", "USB\\VID_2341&PID_0043\\85736323838351F0C1E1", "usb-acm"},
        {"", "FTSER2K", "FTDIBUS\\VID_0403+PID_6001+A50285BIA\\0000", "usb-serial"},
        {"\\Device\\ProlificSerial0", "Ser2pl", "USB\\VID_067B&PID_2303\\5&2E1A9B5&0&1", "usb-serial"},
        {"\\Device\\VCP0", "", "", "usb-serial"},  // only the map knows it: an adapter's own driver
        {"\\Device\\BthModem0", "BTHMODEM", "BTHENUM\\{00001101-0000-1000-8000-00805F9B34FB}\\7&1&0", "serial"},
        {"", "", "ROOT\\PORTS\\0000", "serial"},
        {"", "", "", "serial"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(SerialPortKind(c.driver, c.service, c.instance_id), c.kind)
            << c.driver << " " << c.service << " " << c.instance_id;
    }
}

// The serial is the third part of a USB instance id, taken as written. A part such as
// 5&1A2B3C4D&0&2 gives nothing, and so does a part that is absent or empty. The bus name matches
// in either case, as the usb row shows.
TEST(WindowsPortsTest, SerialNumberOnlyWhereTheDeviceGaveOne) {
    const std::pair<const char*, const char*> cases[] = {
        {"USB\\VID_0525&PID_A700\\KIVO0001", "KIVO0001"},
        {"usb\\vid_2341&pid_0043\\85736323838351F0C1E1", "85736323838351F0C1E1"},
        {"USB\\VID_04B8&PID_0202\\5&1A2B3C4D&0&2", ""},          // made up by the system
        {"USB\\VID_2341&PID_0043&MI_00\\6&3A1B&0&0000", ""},     // an interface of a composite device
        {"FTDIBUS\\VID_0403+PID_6001+A50285BIA\\0000", ""},     // not on USB itself
        {"USB\\VID_0525&PID_A700", ""},
        {"USB\\VID_0525&PID_A700\\", ""},
        {"", ""},
    };
    for (const auto& [id, serial] : cases) {
        EXPECT_EQ(SerialNumberOfInstanceId(id), serial) << id;
    }
}

// All five parameters have the same type, so swapped arguments still compile. The order is id,
// name, maker, model, service.
LocalDeviceIdentity Identity(const char* id, const char* name, const char* maker, const char* model,
                             const char* service) {
    return LocalDeviceIdentity{id, name, maker, model, service};
}

class WindowsPortsMergeTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The entries are out of order, with COM10 before COM3. One has no port name and must not
        // become a port, and LPT1 belongs in the parallel list although it comes from the same
        // class.
        lists_.ports_class = {
            {"COM10", Identity("USB\\VID_2341&PID_0043\\85736323838351F0C1E1", "Arduino Uno (COM10)",
                               "Arduino LLC (www.arduino.cc)", "Arduino Uno", "usbser")},
            {"COM3", Identity("FTDIBUS\\VID_0403+PID_6001+A50285BIA\\0000", "USB Serial Port (COM3)", "FTDI",
                              "", "FTSER2K")},
            {"", Identity("USB\\VID_1A86&PID_7523\\5&1&0&3", "USB-SERIAL CH340", "wch.cn", "", "")},
            {"COM7", Identity("FTDIBUS\\VID_0403+PID_6015+DK0AB1CDA\\0000", "USB Serial Port (COM7)", "FTDI", "",
                              "FTSER2K")},
            {"LPT1", Identity("ACPI\\PNP0401\\4&25EE97C0&0", "ECP Printer Port (LPT1)", "(Standard port types)",
                              "", "Parport")},
            {"COM12", Identity("ROOT\\PORTS\\0000", "Virtual Port (COM12)", "", "", "")},
        };
        // COM3 and COM10 are in both lists and test the merge. COM1 is only here, while COM7 and
        // COM12 are only in the class above.
        lists_.serial_map = {
            {"COM1", "\\Device\\Serial0"},
            {"COM3", "\\Device\\VCP0"},
            {"COM10", "\\Device\\USBSER000"},
        };
        lists_.parallel_names = {{"LPT1", "\\Device\\Parallel0"}, {"LPT2", "\\Device\\Parallel1"}};
        lists_.usb_printers = {
            {kKivoPrinter, Identity("USB\\VID_0525&PID_A700\\KIVO0001", "USB Printing Support", "Microsoft",
                                    "KIVO Label Printer K2", "usbprint")},
            {kOtherPrinter, Identity("USB\\VID_04B8&PID_0202\\5&1A2B3C4D&0&2", "USB Printing Support",
                                     "Microsoft", "", "usbprint")},
        };
        // COM7, LPT2 and the other printer are left out, so the lookup in Take answers missing for
        // them.
        access_ = {
            {"COM1", {"free", "", ""}},
            {"COM3", {"busy", "in use by another program", "close the program that uses it, then try again"}},
            {"COM10", {"free", "", ""}},
            {"COM12", {"free", "", ""}},
            {"LPT1", {"free", "", ""}},
            {kKivoPrinter, {"free", "", ""}},
        };
    }

    // Runs the merge into a fresh inventory on each call, so a test can change lists_ or access_
    // and take the result again.
    PortInventory Take() {
        PortInventory inventory;
        AddWindowsDevices(
            lists_,
            [this](const std::string& device) {
                // A find is used because operator[] would insert a blank entry for an unknown
                // device, and the answer would then be an empty state instead of missing.
                const auto it = access_.find(device);
                return it == access_.end() ? DeviceAccess{"missing", "", ""} : it->second;
            },
            inventory);
        return inventory;
    }

    WindowsDeviceLists lists_;
    std::map<std::string, DeviceAccess> access_;
};

// What the list says of one device, in the order of its fields.
std::vector<std::string> Facts(const PluggedDevice& d) {
    std::string ports;
    // Joins the port names with commas, giving for example USB,USB:KIVO0001, or an empty string
    // for a device without any.
    for (const std::string& p : d.ports) ports += (ports.empty() ? "" : ",") + p;
    // The accepted flag and the interface path are not part of this, so the USB test checks them
    // separately.
    return {d.path, d.kind, ports, d.friendly_name, d.maker, d.model, d.serial, d.instance_id, d.access.Text()};
}

TEST_F(WindowsPortsMergeTest, EachPortOnceInNaturalOrderWithWhatEitherListSays) {
    const PortInventory inventory = Take();
    EXPECT_TRUE(inventory.device_manager_names);
    // COM3 has to come before COM10, which plain string order would reverse. COM7 and LPT2 get the
    // same bare missing from the lookup; the longer text for COM7 is added by the merge, because
    // the Ports class lists it.
    const std::vector<std::vector<std::string>> serial = {
        // Only in the map: its driver says what it is.
        {"COM1", "uart", "COM1", "", "", "", "", "", "free"},
        {"COM3", "usb-serial", "COM3", "USB Serial Port (COM3)", "FTDI", "", "",
         "FTDIBUS\\VID_0403+PID_6001+A50285BIA\\0000",
         "busy: in use by another program; close the program that uses it, then try again"},
        // Only in the Ports class, and nothing opens under its name.
        {"COM7", "usb-serial", "COM7", "USB Serial Port (COM7)", "FTDI", "", "",
         "FTDIBUS\\VID_0403+PID_6015+DK0AB1CDA\\0000",
         "missing: the system lists the port, but no device opens under its name; see the port's state in "
         "Device Manager; unplug the adapter and plug it in again"},
        {"COM10", "usb-acm", "COM10", "Arduino Uno (COM10)", "Arduino LLC (www.arduino.cc)", "Arduino Uno",
         "85736323838351F0C1E1", "USB\\VID_2341&PID_0043\\85736323838351F0C1E1", "free"},
        // No port name of the tool reaches COM12.
        {"COM12", "serial", "", "Virtual Port (COM12)", "", "", "", "ROOT\\PORTS\\0000", "free"},
    };
    // Five ports remain: the six class entries lose the nameless one and LPT1, and COM1 joins from
    // the map. The size is asserted first because the loop indexes both vectors.
    ASSERT_EQ(inventory.serial.size(), serial.size());
    for (std::size_t i = 0; i < serial.size(); ++i) {
        EXPECT_EQ(Facts(inventory.serial[i]), serial[i]) << i;
    }
    const std::vector<std::vector<std::string>> parallel = {
        {"LPT1", "parallel", "LPT1", "ECP Printer Port (LPT1)", "(Standard port types)", "", "",
         "ACPI\\PNP0401\\4&25EE97C0&0", "free"},
        // Only in the device namespace: missing says no more than that.
        {"LPT2", "parallel", "LPT2", "", "", "", "", "", "missing"},
    };
    ASSERT_EQ(inventory.parallel.size(), parallel.size());
    for (std::size_t i = 0; i < parallel.size(); ++i) {
        EXPECT_EQ(Facts(inventory.parallel[i]), parallel[i]) << i;
    }
}

TEST_F(WindowsPortsMergeTest, UsbPrintersByTheUsbLinksRule) {
    const PortInventory inventory = Take();
    // The first count takes in each printer listed, the second only those whose path the USB link
    // would open.
    EXPECT_EQ(inventory.usb_printers, 2U);
    EXPECT_EQ(inventory.usb_accepted, 1U);
    ASSERT_EQ(inventory.usb.size(), 2U);
    // The serial comes from the instance id, so it is KIVO0001 in capitals although the path has
    // small letters. It also makes the second port name, USB:KIVO0001. Access is looked up by the
    // interface path.
    EXPECT_EQ(Facts(inventory.usb[0]),
              (std::vector<std::string>{kKivoPrinter, "usb-printer", "USB,USB:KIVO0001", "USB Printing Support", "Microsoft",
                                        "KIVO Label Printer K2", "KIVO0001", "USB\\VID_0525&PID_A700\\KIVO0001",
                                        "free"}));
    EXPECT_TRUE(inventory.usb[0].accepted);
    EXPECT_EQ(inventory.usb[0].interface_path, kKivoPrinter);
    EXPECT_FALSE(inventory.usb[1].accepted);
    // A printer that isn't accepted stays in the list but offers no port name to use.
    EXPECT_TRUE(inventory.usb[1].ports.empty());
    EXPECT_EQ(inventory.usb[1].serial, "");
    // A path in other letters is not the link's: it compares as the system writes it.
    lists_.usb_printers = {{"\\\\?\\USB#VID_0525&PID_A700#KIVO0001#{28d78fad-5a12-11d1-ae5b-0000f803a8c2}", {}}};
    EXPECT_FALSE(Take().usb.at(0).accepted);
}

TEST_F(WindowsPortsMergeTest, NamesAreOneWhateverTheirLetters) {
    // The class writes com3 and the map COM3. The result must be one port that carries the map's
    // spelling and the class's instance id.
    lists_.ports_class = {{"com3", Identity("FTDIBUS\\X\\0000", "USB Serial Port (COM3)", "FTDI", "", "")}};
    lists_.serial_map = {{"COM3", "\\Device\\VCP0"}};
    lists_.parallel_names = {{"LPT1", "\\Device\\Parallel0"}};
    lists_.ports_class.push_back({"lpt1", Identity("ACPI\\PNP0400\\1", "Printer Port (LPT1)", "", "", "")});
    const PortInventory inventory = Take();
    ASSERT_EQ(inventory.serial.size(), 1U);
    EXPECT_EQ(inventory.serial[0].path, "COM3");
    EXPECT_EQ(inventory.serial[0].ports, std::vector<std::string>{"COM3"});
    EXPECT_EQ(inventory.serial[0].instance_id, "FTDIBUS\\X\\0000");
    ASSERT_EQ(inventory.parallel.size(), 1U);
    // The name can only come from the lpt1 entry, so finding it here proves that the entry was
    // joined to LPT1.
    EXPECT_EQ(inventory.parallel[0].friendly_name, "Printer Port (LPT1)");
}

TEST_F(WindowsPortsMergeTest, NothingListedIsAnEmptyList) {
    // The access answers stay filled, which shows that ports come from the lists alone and an
    // answer for COM1 doesn't create one.
    lists_ = WindowsDeviceLists{};
    const PortInventory inventory = Take();
    EXPECT_TRUE(inventory.serial.empty());
    EXPECT_TRUE(inventory.parallel.empty());
    EXPECT_TRUE(inventory.usb.empty());
    EXPECT_EQ(inventory.usb_printers, 0U);
}

}  // namespace
}  // namespace kivo
