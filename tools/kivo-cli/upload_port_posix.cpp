#include "tools/kivo-cli/upload_port.h"

#include <sys/stat.h>

#include "platform/port_names.h"
#include "platform/posix/posix_backend.h"
#include "platform/winsock.h"
#include "tools/kivo-cli/port_spelling.h"

namespace kivo::cli {

namespace {
constexpr char kKnownPorts[] = "LPT1..LPT3, USB, COM1..COM10, an IPv4 address, a host name or a device path";
}  // namespace

std::string PortOptionHelp() {
    return "LPT1..LPT3, USB, COM1..COM10 (in any case), the printer's IPv4 address or host name "
           "(:9100 may follow), or a device path (a terminal such as /dev/ttyUSB0: serial; an lp "
           "device such as /dev/lp0: parallel). Give it again to upload to several printers at once";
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
        if (!c.ok) {
            problem = c.problem;
            return std::nullopt;
        }
        const DevicePort taken = TakePortForDevice(given, c, backend, facts);
        port.engine = taken.port;
        port.device = given;
        port.display = taken.named ? taken.port + " (" + given + ")" : given;
        return port;
    }
    const PortSpelling spelling = ReadPortSpelling(given, kKnownPorts);
    if (spelling.kind == PortSpelling::Kind::Unknown) {
        problem = spelling.problem;
        return std::nullopt;
    }
    if (!EnginePortOf(spelling, port.engine, port.note, problem)) {
        return std::nullopt;
    }
    port.device = spelling.kind == PortSpelling::Kind::Name ? backend.PortDevice(port.engine) : std::string();
    port.display = !port.device.empty()                              ? port.engine + " (" + port.device + ")"
                   : spelling.kind == PortSpelling::Kind::HostName ? spelling.text + " (" + port.engine + ")"
                                                                     : port.engine;
    return port;
}

std::optional<UploadPort> LookUpUploadPort(const std::string& given, std::string& problem) {
    return ResolveUploadPort(given, problem, SystemDeviceFacts(), DeviceUse::Look);
}

std::string PortIdentity(const UploadPort& port) {
    if (port.device.empty()) {
        // USB, or an address, which has more than one spelling (127.0.0.1, 127.1).
        return port.engine == "USB" ? port.engine
                                    : "address " + std::to_string(win::inet_addr(port.engine.c_str()));
    }
    struct stat st {};
    if (::stat(port.device.c_str(), &st) == 0 && S_ISCHR(st.st_mode)) {
        return "device " + std::to_string(st.st_rdev);
    }
    return "path " + port.device;
}

}  // namespace kivo::cli
