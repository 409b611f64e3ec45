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

PortInventory Inventory() {
    PortInventory inventory;
    inventory.named.push_back({"LPT3", "/dev/lp2", {"missing", "", ""}});
    inventory.named.push_back({"COM3", "/dev/ttyUSB0", {"free", "", ""}});
    PluggedDevice d;
    d.path = "/dev/ttyUSB0";
    d.kind = "usb-serial";
    // A device may call itself anything, escape sequences and quotes included.
    d.maker = "Evil\x1b[2J\"Corp\"";
    d.model = "Gr\xC3\xBCn\r\n";
    d.serial = "S\x07N";
    d.ports = {"COM3"};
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
    EXPECT_NE(text.find("  /dev/ttyUSB0  COM3  Evil?[2J\"Corp\" Gr\xC3\xBCn??  S?N  permission denied: "
                        "the device belongs to group dialout; add yourself with: sudo usermod -aG "
                        "dialout $USER, then log in again\n"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("LPT3   /dev/lp2                 missing\nUSB    0 USB printers found\n"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("Parallel printers:\n  none found\n"), std::string::npos) << text;
}

TEST(PortsOutputTest, JsonCarriesWhatTheDeviceSaysExactly) {
    const nlohmann::json doc = nlohmann::json::parse(PortsJson(Inventory()));
    const nlohmann::json& d = doc.at("serial").at(0);
    EXPECT_EQ(d.at("maker"), "Evil\x1b[2J\"Corp\"");
    EXPECT_EQ(d.at("model"), "Gr\xC3\xBCn\r\n");
    EXPECT_EQ(d.at("serial"), "S\x07N");
    EXPECT_EQ(d.at("reason"), "the device belongs to group dialout");
    EXPECT_EQ(doc.at("ports").at(1), nlohmann::json({{"name", "USB"}, {"printers", 0}, {"accepted", 0}}));
    EXPECT_TRUE(doc.at("parallel").empty());
    EXPECT_TRUE(doc.at("usb").empty());
}

}  // namespace
}  // namespace kivo::cli
