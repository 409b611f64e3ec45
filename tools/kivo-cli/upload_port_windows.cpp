// Windows: a port is one of the system's names (COM1..COM10, LPT1..LPT3),
// USB or an address; there are no device paths to take for a port.
#include "tools/kivo-cli/upload_port.h"

#include "platform/port_names.h"
#include "platform/winsock.h"

namespace kivo::cli {

std::string PortOptionHelp() {
    return "LPT1..LPT3, USB, COM1..COM10 or the printer's IPv4 address. Give it again to upload "
           "to several printers at once";
}

std::string PortArgumentProblem(const std::string& port) {
    if (win::IsDevicePortName(port) || port == "USB" || win::inet_addr(port.c_str()) != win::INADDR_NONE) {
        return {};
    }
    return "unknown port '" + port + "' (LPT1..LPT3, USB, COM1..COM10 or an IPv4 address)";
}

std::optional<UploadPort> ResolveUploadPort(const std::string& given, std::string& /*problem*/) {
    UploadPort port;
    port.given = given;
    port.engine = given;
    // The port is its own device; USB and addresses have none.
    port.device = win::IsDevicePortName(given) ? given : std::string();
    port.display = given;
    return port;
}

std::string PortIdentity(const UploadPort& port) {
    if (port.device.empty()) {
        // USB, or an address, which has more than one spelling (127.0.0.1, 127.1).
        return port.engine == "USB" ? port.engine
                                    : "address " + std::to_string(win::inet_addr(port.engine.c_str()));
    }
    return "port " + port.device;
}

}  // namespace kivo::cli
