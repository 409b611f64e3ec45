// Windows: a host name's IPv4 address through Winsock's getaddrinfo (the
// hosts file, then DNS, as the system is set up). The program has started
// Winsock before any upload.
#include <winsock2.h>
#include <ws2tcpip.h>

#include <memory>

#include "core/windows_error_text.h"
#include "tools/kivo-cli/port_spelling.h"

namespace kivo::cli {

bool LookUpHostAddress(const std::string& host, std::string& address, std::string& problem) {
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    const int error = ::getaddrinfo(host.c_str(), nullptr, &hints, &found);
    const std::unique_ptr<addrinfo, decltype(&::freeaddrinfo)> owned(found, &::freeaddrinfo);
    if (error != 0 || found == nullptr) {
        problem = WindowsErrorText(static_cast<unsigned long>(error));
        return false;
    }
    char text[INET_ADDRSTRLEN] = {};
    const auto* in = reinterpret_cast<const sockaddr_in*>(found->ai_addr);
    if (::inet_ntop(AF_INET, &in->sin_addr, text, sizeof text) == nullptr) {
        problem = "the address it resolves to cannot be read";
        return false;
    }
    address = text;
    return true;
}

}  // namespace kivo::cli
