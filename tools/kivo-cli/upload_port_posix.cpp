/*
 * Turns a --port value into the name the engine opens, the device behind it and the text for
 * messages, and gives each resolved port a key by which duplicates are found. Device paths are
 * classified by looking at the node; other values are read as spellings and may then need a
 * lookup. Both ways fill the same UploadPort, and PortIdentity relies on `device` being empty for
 * USB and network ports.
 */
#include "tools/kivo-cli/upload_port.h"

#include <sys/stat.h>

#include "core/port_inventory.h"
#include "platform/port_names.h"
#include "platform/posix/posix_backend.h"
#include "platform/winsock.h"
#include "protocol/links.h"
#include "settings/display_text.h"
#include "tools/kivo-cli/port_spelling.h"
#include "tools/kivo-cli/usb_port.h"

namespace kivo::cli {

namespace {
constexpr char kKnownPorts[] = "LPT1..LPT3, USB, USB:SERIAL, COM1..COM10, an IPv4 address, a host name or a device path";
// The USB:SERIAL name of the USB printer of the family behind a usblp node.
std::optional<std::string> UsbPortOfNode(dev_t node, std::string& problem) {
    // Matches by device number, not by path: stat follows links, so a link to a printer's node
    // finds the same printer. Nodes that cannot be looked at, or are no character devices, are
    // passed over.
    for (const PluggedDevice& printer : TakePortInventory().usb) {
        struct stat st {};
        if (::stat(printer.path.c_str(), &st) != 0 || !S_ISCHR(st.st_mode) || st.st_rdev != node) {
            continue;
        }
        const std::string_view serial = protocol::UsbPathSerial(printer.interface_path);
        // The family is tested before the serial number, so a foreign printer is named as such
        // even when it has no serial either.
        if (!printer.accepted) {
            problem = "a USB printer that is not of the family this tool serves (" +
                      DisplayText(printer.interface_path) + ")";
        } else if (serial.empty()) {
            problem = "a USB printer without a serial number; reach it with --port USB";
        } else {
            return protocol::kUsbPortPrefix + std::string(serial);
        }
        // The node was found, so the search ends with the problem set above; going on would
        // replace it with the message for no match.
        return std::nullopt;
    }
    problem = "a USB printer's device node (usblp) that no USB printer plugged in has now";
    return std::nullopt;
}

}  // namespace

std::string PortOptionHelp() {
    return "LPT1..LPT3, USB, USB:SERIAL, COM1..COM10 (in any case), the printer's IPv4 address or host name "
           "(:9100 may follow), or a device path (a terminal such as /dev/ttyUSB0: serial; an lp "
           "device such as /dev/lp0: parallel; a USB printer's /dev/usb/lpN: USB). Give it again to "
           "upload to several printers at once";
}

std::string PortArgumentProblem(const std::string& port) {
    return IsDevicePath(port) ? std::string() : ReadPortSpelling(port, kKnownPorts).problem;
}

std::optional<UploadPort> ResolveUploadPort(const std::string& given, std::string& problem,
                                            const DeviceFacts& facts, DeviceUse use) {
    win::posix::PosixBackend& backend = win::posix::ThePosixBackend();
    UploadPort port;
    port.given = given;
    if (IsDevicePath(given)) {
        DeviceClass c = ClassifyDevice(given, facts, use);
        // Tested before c.ok, so a USB printer's node is handled here whatever c.ok says. `device`
        // stays empty, which makes PortIdentity go by the engine name.
        if (c.usb_printer) {
            // The USB link finds the printer itself: by its serial number.
            const std::optional<std::string> engine = UsbPortOfNode(c.node.st_rdev, problem);
            if (!engine) {
                return std::nullopt;
            }
            port.engine = *engine;
            port.display = *engine + " (" + given + ")";
            return port;
        }
        if (!c.ok) {
            problem = c.problem;
            return std::nullopt;
        }
        const DevicePort taken = TakePortForDevice(given, c, backend, facts);
        port.engine = taken.port;
        port.device = given;
        // A device with a port name of its own shows both, as "COM3 (/dev/ttyUSB0)"; otherwise the
        // path alone is shown, since the operator never gave the name in taken.port.
        port.display = taken.named ? taken.port + " (" + given + ")" : given;
        return port;
    }
    const PortSpelling spelling = ReadPortSpelling(given, kKnownPorts);
    if (spelling.kind == PortSpelling::Kind::Unknown) {
        problem = spelling.problem;
        return std::nullopt;
    }
    // The order matters: EnginePortOf fills port.engine, which UsbSerialPresent then reads.
    // Whichever fails first ends the resolving.
    if (!EnginePortOf(spelling, port.engine, port.note, problem) || !UsbSerialPresent(port.engine, problem)) {
        return std::nullopt;
    }
    // Just a port name is asked for its device. The display then prefers name and device, next
    // host name and address, and else the engine name alone.
    port.device = spelling.kind == PortSpelling::Kind::Name ? backend.PortDevice(port.engine) : std::string();
    port.display = !port.device.empty()                              ? port.engine + " (" + port.device + ")"
                   : spelling.kind == PortSpelling::Kind::HostName ? spelling.text + " (" + port.engine + ")"
                                                                     : port.engine;
    return port;
}

std::optional<UploadPort> LookUpUploadPort(const std::string& given, std::string& problem) {
    return ResolveUploadPort(given, problem, SystemDeviceFacts(), DeviceUse::Look);
}

// The leading word keeps the sorts of key apart, so an address and a device with equal numbers
// never match.
std::string PortIdentity(const UploadPort& port) {
    if (port.device.empty()) {
        // USB, or an address, which has more than one spelling (127.0.0.1, 127.1).
        const std::string usb = UsbPortIdentity(port.engine);
        return !usb.empty() ? usb : "address " + std::to_string(win::inet_addr(port.engine.c_str()));
    }
    struct stat st {};
    // Two paths to one node, such as a link and its target, share st_rdev: if that is 48128, both
    // give "device 48128".
    if (::stat(port.device.c_str(), &st) == 0 && S_ISCHR(st.st_mode)) {
        return "device " + std::to_string(st.st_rdev);
    }
    // When the node cannot be looked at or is no character device, the spelling decides, so a link
    // and its target count as two ports.
    return "path " + port.device;
}

}  // namespace kivo::cli
