// What a --port value of `kivo-cli upload` stands for: a port name (COMn,
// LPTn, USB, in any case), a printer's IPv4 address (with or without :9100),
// a host name looked up for its address, or a device path that is taken as a
// port name for this run (device_port.h). The spellings are read alike on
// every system (port_spelling.h); on Windows the ports are the system's own
// names and there are no device paths.
#pragma once

#include <optional>
#include <string>

#ifndef _WIN32
#include "tools/kivo-cli/device_port.h"
#endif

namespace kivo::cli {

// The --port option's help: what this system's ports are called.
std::string PortOptionHelp();

// Whether the text can be a --port value at all (a path is checked later,
// when its device is looked at); else why not.
std::string PortArgumentProblem(const std::string& port);

struct UploadPort {
    std::string given;    // as on the command line
    std::string engine;   // the name the engine opens: COMn, LPTn, USB or the address
    std::string device;   // the device node behind it; empty for USB and the network
    std::string display;  // for messages: "COM3 (/dev/ttyUSB0)", "/dev/ttyUSB0", "USB", the address,
                          // "printer.example (192.0.2.7)"
    std::string note;     // for a host name: which address was used; else empty
};

// Resolves a --port value. A device path is opened once and classified; its
// descriptor goes to the backend with the port name the engine is handed (for
// a device that no port name stands for yet, one mapped for this run), so
// that the engine's open uses what was looked at. A path that is no serial or
// parallel device gives nothing and `problem` says what it is.
#ifdef _WIN32
std::optional<UploadPort> ResolveUploadPort(const std::string& given, std::string& problem);
#else
std::optional<UploadPort> ResolveUploadPort(const std::string& given, std::string& problem,
                                            const DeviceFacts& facts = SystemDeviceFacts(),
                                            DeviceUse use = DeviceUse::Open);
#endif

// As ResolveUploadPort, for a run that starts a kivo-cli for each port: a
// device path is looked at, not opened; each port's own run opens it.
std::optional<UploadPort> LookUpUploadPort(const std::string& given, std::string& problem);

// What tells two --port values apart: the same device node (by its device
// numbers where it can be looked at), the same address (however spelled or
// named), USB.
std::string PortIdentity(const UploadPort& port);

}  // namespace kivo::cli
