// How people type a --port value, read the same way on every system: a port
// name in any case (com1, Lpt2, usb), an IPv4 address, the address with the
// printer's TCP port (192.168.0.50:9100), or a host name (with or without
// :9100) to be looked up. What a name or a path then stands for on this
// system is upload_port_*.cpp's.
#pragma once

#include <string>

namespace kivo::cli {

struct PortSpelling {
    enum class Kind {
        Name,      // COMn, LPTn or USB: `text` is the name as the engine knows it
        Address,   // an IPv4 address: `text` without the :9100
        HostName,  // a host name to look up: `text` without the :9100
        Unknown,   // none of these: `problem` says why
    };
    Kind kind = Kind::Unknown;
    std::string text;
    std::string problem;
};

// Reads a --port value that is not a device path. `known` lists what this
// system's --port takes, for the message of a value it does not.
PortSpelling ReadPortSpelling(const std::string& given, const std::string& known);

// The name the engine is handed for a spelling that is no Unknown: the port
// name, the address, or the address a host name resolves to, with `note`
// saying which address was used. False with `problem` when the name does not
// resolve.
bool EnginePortOf(const PortSpelling& spelling, std::string& engine, std::string& note, std::string& problem);

// Looks up a host name's IPv4 address (the system's resolver: the hosts file,
// then DNS as the system is set up). True with `address` in dotted form, or
// false with `problem` in words. Per system: host_address_*.cpp.
bool LookUpHostAddress(const std::string& host, std::string& address, std::string& problem);

}  // namespace kivo::cli
