#include "tools/kivo-cli/ports_command.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>

#include "core/download_choices.h"
#include "core/port_status.h"
#include "platform/posix/posix_backend.h"
#include "platform/posix/unique_fd.h"
#include "platform/posix/usb_printers.h"
#include "protocol/links.h"

namespace kivo::cli {
namespace {

int RunPorts() {
    win::posix::PosixBackend& backend = win::posix::ThePosixBackend();
    const auto printers = win::posix::EnumerateUsbPrinters();
    // In the order of the window's port list; the network has no device.
    for (const char* name : kivo::kPortTexts) {
        if (std::strcmp(name, "TCPIP") == 0) continue;
        if (std::strcmp(name, "USB") == 0) {
            std::cout << "USB    " << printers.size() << " USB printer"
                      << (printers.size() == 1 ? "" : "s") << " found\n";
            continue;
        }
        const std::string device = backend.PortDevice(name);
        std::printf("%-6s %-24s %s\n", name, device.c_str(), Availability(device).c_str());
    }
    std::fflush(stdout);
    for (const auto& p : printers) {
        const bool ours = p.interface_path.rfind(protocol::kUsbPathPrefix, 0) == 0;
        std::cout << "usb    " << p.interface_path << "  " << p.devnode << "  "
                  << Availability(p.devnode) << "  "
                  << (ours ? "accepted (vendor 0525, product a700)" : "not accepted (other vendor or product)")
                  << "\n";
    }
    return 0;
}

}  // namespace

void AddPortsCommand(CLI::App& app, Runner& run) {
    CLI::App* cmd = app.add_subcommand(
        "ports", "List the device each port name maps to and the USB printers found");
    cmd->callback([&run] { run = RunPorts; });
}

}  // namespace kivo::cli
