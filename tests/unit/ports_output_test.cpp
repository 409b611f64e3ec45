// The port list's text and JSON for a made-up inventory: what a device calls
// itself reaches neither the terminal nor the JSON reader as anything but
// text.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <string>

#include "core/port_inventory.h"
#include "tools/kivo-cli/ports_json.h"
#include "tools/kivo-cli/ports_text.h"

namespace kivo::cli {
namespace {

// Checks how one inventory of ports and plugged devices is rendered, as text by PortsText and as
// JSON by PortsJson. Two builders supply the data: this one has a device whose strings are full of
// control characters, the other has Windows names and instance ids. The text must escape what
// could steer a terminal, while the JSON must give back the same bytes after parsing. The expected
// strings depend on the builders' exact values, so a change there has to be followed in the tests.
PortInventory Inventory() {
    PortInventory inventory;
    // LPT3 goes in before COM3 on purpose, so that the output cannot simply follow the order of
    // insertion.
    inventory.named.push_back({"LPT3", "/dev/lp2", {"missing", "", ""}});
    inventory.named.push_back({"COM3", "/dev/ttyUSB0", {"free", "", ""}});
    PluggedDevice d;
    d.path = "/dev/ttyUSB0";
    d.kind = "usb-serial";
    // A device may call itself anything, escape sequences and quotes included.
    d.maker = "Evil\x1b[2J\"Corp\"";
    // The bytes C3 BC are the letter ü in UTF-8 and must survive, while C2 9B is the control
    // character U+009B, which some terminals take as the start of an escape sequence.
    d.model = "Gr\xC3\xBCn\xC2\x9B\r\n";
    d.serial = "S\x07N";
    d.ports = {"COM3"};
    // The three parts are status, reason and remedy; the text output joins them as "status:
    // reason; remedy".
    d.access = {"permission denied", "the device belongs to group dialout",
                "add yourself with: sudo usermod -aG dialout $USER, then log in again"};
    inventory.serial.push_back(d);
    return inventory;
}

TEST(PortsOutputTest, TextKeepsControlCharactersOffTheTerminal) {
    const std::string text = PortsText(Inventory());
    EXPECT_EQ(text.find('\x1b'), std::string::npos);
    EXPECT_EQ(text.find('\x07'), std::string::npos);
    EXPECT_EQ(text.find('\r'), std::string::npos);
    // This control character takes two bytes in UTF-8, so a filter that looks only for bytes below
    // 0x20 would miss it.
    EXPECT_EQ(text.find("\xC2\x9B"), std::string::npos);
    // Escapes are written out as visible text, with both bytes of U+009B shown, while the quotes
    // and the ü pass unchanged.
    EXPECT_NE(text.find("  /dev/ttyUSB0  COM3  Evil\\x1B[2J\"Corp\" Gr\xC3\xBCn\\xC2\\x9B\\x0D\\x0A  S\\x07N  "
                        "permission denied: "
                        "the device belongs to group dialout; add yourself with: sudo usermod -aG "
                        "dialout $USER, then log in again\n"),
              std::string::npos)
        << text;
    // LPT3's row must stand directly above the USB row, so COM3, although added later, has to come
    // earlier.
    EXPECT_NE(text.find("LPT3   /dev/lp2                 missing\nUSB    0 USB printers found\n"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("Parallel printers:\n  none found\n"), std::string::npos) << text;
}

TEST(PortsOutputTest, JsonCarriesWhatTheDeviceSaysExactly) {
    // Parsing throws on malformed JSON, so a badly escaped quote or control character fails the
    // test here, before any field is compared.
    const nlohmann::json doc = nlohmann::json::parse(PortsJson(Inventory()));
    const nlohmann::json& d = doc.at("serial").at(0);
    EXPECT_EQ(d.at("maker"), "Evil\x1b[2J\"Corp\"");
    EXPECT_EQ(d.at("model"), "Gr\xC3\xBCn\xC2\x9B\r\n");
    EXPECT_EQ(d.at("serial"), "S\x07N");
    EXPECT_EQ(d.at("reason"), "the device belongs to group dialout");
    // The whole object is compared, so an extra or missing field fails too. The USB entry is
    // expected at index 1, although the inventory names two ports.
    EXPECT_EQ(doc.at("ports").at(1), nlohmann::json({{"name", "USB"}, {"printers", 0}, {"accepted", 0}}));
    // The lookup with at throws if the key is absent, so an empty kind of device must still have
    // its entry.
    EXPECT_TRUE(doc.at("parallel").empty());
    EXPECT_TRUE(doc.at("usb").empty());
}

// Windows: the name Device Manager shows and the device instance id, in
// their own column and line, and in the JSON (null where unknown).
PortInventory WindowsInventory() {
    PortInventory inventory;
    // This flag marks an inventory whose devices can have system names. The other builder leaves
    // it alone, and its JSON must then lack those fields.
    inventory.device_manager_names = true;
    // Model and serial number stay unset here, to show how gaps are rendered: a dash in the text
    // and null in the JSON.
    PluggedDevice com3;
    com3.path = "COM3";
    com3.kind = "usb-serial";
    com3.maker = "FTDI";
    com3.ports = {"COM3"};
    com3.friendly_name = "USB Serial Port (COM3)";
    com3.instance_id = "FTDIBUS\\VID_0403+PID_6001+A50285BIA\\0000";
    com3.access = {"busy", "in use by another program", "close the program that uses it, then try again"};
    inventory.serial.push_back(com3);
    PluggedDevice com1;  // only the serial device map knows it
    com1.path = "COM1";
    com1.kind = "uart";
    com1.ports = {"COM1"};
    com1.access = {"free", "", ""};
    inventory.serial.push_back(com1);
    PluggedDevice printer;
    printer.path = "\\\\?\\usb#vid_0525&pid_a700#kivo0001#{28d78fad-5a12-11d1-ae5b-0000f803a8c2}";
    // Copied from path, so it has to come after that assignment. The equality matters: the text
    // output shows such a path only once.
    printer.interface_path = printer.path;
    printer.kind = "usb-printer";
    printer.model = "KIVO Label Printer K2";
    printer.serial = "KIVO0001";
    printer.ports = {"USB"};
    printer.accepted = true;
    printer.instance_id = "USB\\VID_0525&PID_A700\\KIVO0001";
    printer.friendly_name = "USB Printing Support";
    printer.access = {"free", "", ""};
    inventory.usb.push_back(printer);
    // The counters are fields of their own and do not follow the list, so they are set by hand to
    // match the one accepted printer.
    inventory.usb_printers = inventory.usb_accepted = 1;
    return inventory;
}

TEST(PortsOutputTest, WindowsTextShowsTheSystemsNameAndInstance) {
    const std::string text = PortsText(WindowsInventory());
    // Columns are as wide as their longest entry plus two spaces: "USB Serial Port (COM3)" has 22
    // characters, so the dash under it is followed by 23 spaces. The instance id gets its own line
    // below the device, and COM1, which has none, gets no such line.
    EXPECT_NE(text.find("Serial devices:\n"
                        "  COM3  COM3  USB Serial Port (COM3)  FTDI  -  busy: in use by another program; close "
                        "the program that uses it, then try again\n"
                        "        FTDIBUS\\VID_0403+PID_6001+A50285BIA\\0000\n"
                        "  COM1  COM1  -                       -     -  free\n"
                        "\n"),
              std::string::npos)
        << text;
    // The printer's path is its interface's: not said twice.
    const PluggedDevice printer = WindowsInventory().usb.at(0);
    // The lines below a device start under its second column: a margin of two, the path, and a gap
    // of two, hence the 4. For COM3 above, the same sum gives 8 spaces.
    const std::string below(printer.path.size() + 4, ' ');
    // The builder sets no separate vendor or product number, so 0525 and a700 must be taken from
    // the device's path or instance id.
    EXPECT_NE(text.find("  " + printer.path + "  USB  USB Printing Support  KIVO Label Printer K2  KIVO0001  free\n" +
                        below + "USB\\VID_0525&PID_A700\\KIVO0001\n" + below +
                        "accepted (vendor 0525, product a700)\n"),
              std::string::npos)
        << text;
}

TEST(PortsOutputTest, JsonHasTheSystemsNamesOnWindowsOnly) {
    const nlohmann::json doc = nlohmann::json::parse(PortsJson(WindowsInventory()));
    const nlohmann::json& com3 = doc.at("serial").at(0);
    EXPECT_EQ(com3.at("friendly_name"), "USB Serial Port (COM3)");
    EXPECT_EQ(com3.at("instance_id"), "FTDIBUS\\VID_0403+PID_6001+A50285BIA\\0000");
    EXPECT_EQ(com3.at("maker"), "FTDI");
    // An unset string becomes null, not an empty string, so a reader can tell unknown from blank.
    EXPECT_TRUE(com3.at("model").is_null());
    EXPECT_EQ(com3.at("status"), "busy");
    EXPECT_EQ(com3.at("reason"), "in use by another program");
    const nlohmann::json& com1 = doc.at("serial").at(1);
    EXPECT_TRUE(com1.at("friendly_name").is_null());
    EXPECT_TRUE(com1.at("instance_id").is_null());
    // Unlike the unknown names, a missing reason is left out altogether: a free port has nothing
    // to explain.
    EXPECT_FALSE(com1.contains("reason"));
    const nlohmann::json& printer = doc.at("usb").at(0);
    EXPECT_EQ(printer.at("instance_id"), "USB\\VID_0525&PID_A700\\KIVO0001");
    // The JSON gives the interface path even when it equals the path, while the text output leaves
    // out the repetition.
    EXPECT_EQ(printer.at("interface_path"), printer.at("path"));
    EXPECT_EQ(printer.at("accepted"), true);
    // Linux's devices have no such names: no such fields.
    const nlohmann::json linux_doc = nlohmann::json::parse(PortsJson(Inventory()));
    // The field must be absent, not null: null would mean that the system has such names but this
    // one is unknown.
    EXPECT_FALSE(linux_doc.at("serial").at(0).contains("friendly_name"));
    EXPECT_FALSE(linux_doc.at("serial").at(0).contains("instance_id"));
}

}  // namespace
}  // namespace kivo::cli
