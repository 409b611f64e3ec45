#include "tools/kivo-cli/ports_text.h"

#include <algorithm>
#include <cstdio>
#include <string_view>
#include <vector>

#include "protocol/links.h"
#include "settings/display_text.h"

namespace kivo::cli {
namespace {

// A name a device gave itself, fit for a terminal: control characters (which
// could move the cursor or change colours) and bytes that are no UTF-8
// shown as \xNN.
std::string Printable(std::string_view text) {
    return DisplayText(text);
}

std::string OrDash(const std::string& text) {
    return text.empty() ? std::string("-") : Printable(text);
}

std::string Joined(const std::vector<std::string>& names) {
    std::string out;
    for (const std::string& n : names) {
        out += (out.empty() ? "" : ",") + n;
    }
    return out;
}

std::string Description(const PluggedDevice& d) {
    std::string text = d.maker;
    if (!d.model.empty()) {
        text += (text.empty() ? "" : " ") + d.model;
    }
    return text;
}

std::string Acceptance(bool accepted) {
    return accepted ? std::string("accepted (vendor ") + protocol::kUsbVendorId + ", product " +
                          protocol::kUsbProductId + ")"
                    : std::string("not accepted (other vendor or product)");
}

// One device a line: path, port names, the name the system shows it by
// (Windows), maker and model, serial number and status, in columns two
// spaces apart; the status last, as it may be long. Below it, under the
// port names, its device instance id (Windows) and the USB link's name for
// it with whether the link takes it.
void AddSection(std::string& out, const char* title, const std::vector<PluggedDevice>& devices) {
    out += "\n";
    out += title;
    out += ":\n";
    if (devices.empty()) {
        out += "  none found\n";
        return;
    }
    const bool named = std::any_of(devices.begin(), devices.end(),
                                   [](const PluggedDevice& d) { return !d.friendly_name.empty(); });
    std::vector<std::vector<std::string>> rows;
    std::vector<std::size_t> widths(named ? 5 : 4);
    for (const PluggedDevice& d : devices) {
        std::vector<std::string> row = {Printable(d.path), OrDash(Joined(d.ports))};
        if (named) {
            row.push_back(OrDash(d.friendly_name));
        }
        row.push_back(OrDash(Description(d)));
        row.push_back(OrDash(d.serial));
        for (std::size_t i = 0; i < row.size(); ++i) {
            widths[i] = std::max(widths[i], row[i].size());
        }
        rows.push_back(std::move(row));
    }
    const std::string below(widths[0] + 4, ' ');
    for (std::size_t r = 0; r < rows.size(); ++r) {
        const PluggedDevice& d = devices[r];
        out += "  ";
        for (std::size_t i = 0; i < rows[r].size(); ++i) {
            out += rows[r][i] + std::string(widths[i] - rows[r][i].size() + 2, ' ');
        }
        out += Printable(d.access.Text()) + "\n";
        if (!d.instance_id.empty()) {
            out += below + Printable(d.instance_id) + "\n";
        }
        if (!d.interface_path.empty()) {
            // Where the path is the interface's own (Windows), it stands above.
            out += below + (d.interface_path == d.path ? std::string() : Printable(d.interface_path) + "  ") +
                   Acceptance(d.accepted) + "\n";
        }
    }
}

}  // namespace

std::string PortsText(const PortInventory& inventory) {
    std::string out;
    char line[512];
    // In the order of the window's port list, USB after the LPT names.
    for (const NamedPort& port : inventory.named) {
        std::snprintf(line, sizeof line, "%-6s %-24s ", port.name.c_str(),
                      Printable(port.device).c_str());
        out += line + Printable(port.access.Text()) + "\n";
        if (port.name == "LPT3") {
            out += "USB    " + std::to_string(inventory.usb_printers) + " USB printer" +
                   (inventory.usb_printers == 1 ? "" : "s") + " found\n";
        }
    }
    AddSection(out, "Serial devices", inventory.serial);
    AddSection(out, "Parallel printers", inventory.parallel);
    AddSection(out, "USB printers", inventory.usb);
    return out;
}

}  // namespace kivo::cli
