/*
 * Answers two questions about a USB port name: whether the printer it names is plugged in, and
 * which key it shares with other spellings of the same port. Both get the serial number from
 * UsbPortSerial, and an empty one means that the name carries none.
 */
#include "tools/kivo-cli/usb_port.h"

#include <algorithm>
#include <cctype>

#include "core/port_inventory.h"
#include "protocol/links.h"
#include "settings/display_text.h"

namespace kivo::cli {

bool UsbSerialPresent(const std::string& engine, std::string& problem) {
    const std::string_view wanted = protocol::UsbPortSerial(engine);
    if (wanted.empty()) return true;
    std::string there;
    for (const PluggedDevice& printer : TakePortInventory().usb) {
        if (!printer.accepted) continue;
        const std::string_view serial = protocol::UsbPathSerial(printer.interface_path);
        if (protocol::SameUsbSerial(serial, wanted)) return true;
        const std::vector<std::string> names = UsbPortNames(printer.interface_path, printer.serial);
        if (names.size() > 1) there += (there.empty() ? "" : ", ") + DisplayText(names.back());
    }
    problem = "no USB printer of the family with the serial number '" + DisplayText(std::string(wanted)) +
              "' is plugged in (" + (there.empty() ? std::string("none is") : "there: " + there) + ")";
    return false;
}

std::string UsbPortIdentity(const std::string& engine) {
    if (engine == "USB") return engine;
    const std::string_view serial = protocol::UsbPortSerial(engine);
    if (serial.empty()) return {};
    // Capitals make spellings that differ only in case one port: ab12 and AB12 both give "usb
    // AB12". The cast to unsigned char is needed because toupper is undefined for negative values.
    std::string upper(serial);
    std::transform(upper.begin(), upper.end(), upper.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return "usb " + upper;
}

}  // namespace kivo::cli
