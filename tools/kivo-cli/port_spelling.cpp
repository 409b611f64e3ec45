#include "tools/kivo-cli/port_spelling.h"

#include <algorithm>
#include <cctype>

#include "platform/port_names.h"
#include "platform/winsock.h"
#include "protocol/links.h"
#include "settings/display_text.h"

namespace kivo::cli {
namespace {

std::string Upper(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return text;
}

bool AllDigits(const std::string& text) {
    return !text.empty() && std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isdigit(c); });
}

// Words that mean a port, not a host, whatever follows: COM11, LPT4, the
// window's TCPIP.
bool LooksLikePortName(const std::string& upper) {
    for (const char* prefix : {"COM", "LPT"}) {
        const std::string p = prefix;
        if (upper.rfind(p, 0) == 0 && (upper.size() == p.size() || AllDigits(upper.substr(p.size())))) {
            return true;
        }
    }
    return upper == "TCPIP";
}

// A host name as RFC 1123 has it: labels of letters, digits and hyphens, 1
// to 63 characters, neither beginning nor ending with a hyphen, 253 at most
// in all; the last label begins with a letter, so that a mistyped address
// (1.2.3, 256.1.1.1, 0x7f.0.0.1) is never taken for a name.
bool IsHostName(const std::string& text) {
    if (text.empty() || text.size() > 253) return false;
    std::size_t start = 0;
    std::string last;
    while (true) {
        const std::size_t dot = text.find('.', start);
        const std::string label = text.substr(start, dot == std::string::npos ? std::string::npos : dot - start);
        if (label.empty() || label.size() > 63 || label.front() == '-' || label.back() == '-') return false;
        for (const unsigned char c : label) {
            if (!std::isalnum(c) && c != '-') return false;
        }
        last = label;
        if (dot == std::string::npos) break;
        start = dot + 1;
    }
    return std::isalpha(static_cast<unsigned char>(last.front())) != 0;
}

// A USB serial number as an interface path can carry it: 1 to 126 printable
// characters, no space, and none of the path's separators.
bool IsUsbSerial(const std::string& serial) {
    return !serial.empty() && serial.size() <= 126 &&
           std::all_of(serial.begin(), serial.end(), [](unsigned char c) {
               return c > 0x20 && c < 0x7F && c != '#' && c != '\\' && c != '/';
           });
}

}  // namespace

PortSpelling ReadPortSpelling(const std::string& given, const std::string& known) {
    PortSpelling spelling;
    const std::string upper = Upper(given);
    if (win::IsDevicePortName(upper) || upper == "USB") {
        spelling.kind = PortSpelling::Kind::Name;
        spelling.text = upper;
        return spelling;
    }
    // USB:SERIAL, the USB printer with that serial number; the number is
    // kept as given (a printer's may hold small letters).
    if (upper.rfind(protocol::kUsbPortPrefix, 0) == 0) {
        const std::string serial = given.substr(sizeof protocol::kUsbPortPrefix - 1);
        if (!IsUsbSerial(serial)) {
            spelling.problem = "'" + DisplayText(given) +
                               "' names no USB serial number: give USB:SERIAL with a serial number that "
                               "'kivo-cli ports' shows (letters, digits and punctuation, no '#', '\\' or '/')";
            return spelling;
        }
        spelling.kind = PortSpelling::Kind::Name;
        spelling.text = protocol::kUsbPortPrefix + serial;
        return spelling;
    }
    // ADDRESS:PORT or NAME:PORT: the printer listens on one port only.
    std::string host = given;
    if (const std::size_t colon = given.rfind(':'); colon != std::string::npos) {
        const std::string port = given.substr(colon + 1);
        host = given.substr(0, colon);
        if (!AllDigits(port) || (!IsHostName(host) && win::inet_addr(host.c_str()) == win::INADDR_NONE)) {
            spelling.problem = "unknown port '" + DisplayText(given) + "' (" + known + ")";
            return spelling;
        }
        if (port.size() > 5 || std::stoul(port) != protocol::kPrinterTcpPort) {
            spelling.problem = "the printer listens on TCP port " + std::to_string(protocol::kPrinterTcpPort) + ", not " +
                               DisplayText(port) + ": give '" + DisplayText(host) + "' or '" + DisplayText(host) + ":" +
                               std::to_string(protocol::kPrinterTcpPort) + "'";
            return spelling;
        }
    }
    if (win::inet_addr(host.c_str()) != win::INADDR_NONE) {
        spelling.kind = PortSpelling::Kind::Address;
        spelling.text = host;
        return spelling;
    }
    if (host == given && LooksLikePortName(upper)) {
        spelling.problem = "unknown port '" + DisplayText(given) + "' (" + known + ")";
        return spelling;
    }
    if (IsHostName(host)) {
        spelling.kind = PortSpelling::Kind::HostName;
        spelling.text = host;
        return spelling;
    }
    spelling.problem = "unknown port '" + DisplayText(given) + "' (" + known + ")";
    return spelling;
}

bool EnginePortOf(const PortSpelling& spelling, std::string& engine, std::string& note, std::string& problem) {
    if (spelling.kind != PortSpelling::Kind::HostName) {
        engine = spelling.text;
        return true;
    }
    std::string address;
    std::string why;
    if (!LookUpHostAddress(spelling.text, address, why)) {
        problem = "the host name '" + DisplayText(spelling.text) + "' does not resolve to an IPv4 address (" + why + ")";
        return false;
    }
    engine = address;
    note = spelling.text + " is " + address + ": uploading to " + address;
    return true;
}

}  // namespace kivo::cli
