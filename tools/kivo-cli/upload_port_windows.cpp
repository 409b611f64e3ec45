// Windows: a port is one of the system's names (COM1..COM10, LPT1..LPT3),
// USB, an address or a host name; there are no device paths to take for a
// port.
#include "tools/kivo-cli/upload_port.h"

#include "platform/port_names.h"
#include "platform/winsock.h"
#include "tools/kivo-cli/port_spelling.h"
#include "tools/kivo-cli/usb_port.h"

namespace kivo::cli {

namespace {
constexpr char kKnownPorts[] = "LPT1..LPT3, USB, USB:SERIAL, COM1..COM10, an IPv4 address or a host name";
}  // namespace

std::string PortOptionHelp() {
    return "LPT1..LPT3, USB, USB:SERIAL, COM1..COM10 (in any case) or the printer's IPv4 address or host name "
           "(:9100 may follow). Give it again to upload to several printers at once";
}

std::string PortArgumentProblem(const std::string& port) { return ReadPortSpelling(port, kKnownPorts).problem; }

std::optional<UploadPort> ResolveUploadPort(const std::string& given, std::string& problem) {
    const PortSpelling spelling = ReadPortSpelling(given, kKnownPorts);
    if (spelling.kind == PortSpelling::Kind::Unknown) {
        problem = spelling.problem;
        return std::nullopt;
    }
    UploadPort port;
    port.given = given;
    if (!EnginePortOf(spelling, port.engine, port.note, problem) || !UsbSerialPresent(port.engine, problem)) {
        return std::nullopt;
    }
    // The port is its own device; USB and addresses have none.
    port.device = win::IsDevicePortName(port.engine) ? port.engine : std::string();
    port.display = spelling.kind == PortSpelling::Kind::HostName ? spelling.text + " (" + port.engine + ")"
                                                                 : port.engine;
    return port;
}

std::optional<UploadPort> LookUpUploadPort(const std::string& given, std::string& problem) {
    return ResolveUploadPort(given, problem);
}

std::string PortIdentity(const UploadPort& port) {
    if (port.device.empty()) {
        // USB, or an address, which has more than one spelling (127.0.0.1, 127.1).
        const std::string usb = UsbPortIdentity(port.engine);
        return !usb.empty() ? usb : "address " + std::to_string(win::inet_addr(port.engine.c_str()));
    }
    return "port " + port.device;
}

}  // namespace kivo::cli
