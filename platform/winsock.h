// The socket types, constants and error codes of the Windows Sockets API as
// the engine's socket class uses them. Our own definitions.
//
// Some of these names (AF_INET, INADDR_ANY, htonl, ...) are macros in the
// system's socket headers: a file that needs both includes this one first.
#pragma once

#include <cstdint>
#include <string>

#include "platform/win_types.h"

namespace win {

using SOCKET = std::uintptr_t;
inline constexpr SOCKET INVALID_SOCKET = ~static_cast<SOCKET>(0);
inline constexpr int SOCKET_ERROR = -1;

inline constexpr int AF_INET = 2;
inline constexpr int SOCK_STREAM = 1;
inline constexpr int SOCK_DGRAM = 2;

// Notifications an asynchronous socket can ask for.
inline constexpr long FD_READ = 0x01;
inline constexpr long FD_WRITE = 0x02;
inline constexpr long FD_OOB = 0x04;
inline constexpr long FD_ACCEPT = 0x08;
inline constexpr long FD_CONNECT = 0x10;
inline constexpr long FD_CLOSE = 0x20;

inline constexpr std::uint32_t INADDR_ANY = 0;
inline constexpr std::uint32_t INADDR_NONE = 0xFFFFFFFFu;

// An IPv4 socket address; port and address in network byte order.
struct SOCKADDR_IN {
    std::int16_t sin_family;
    std::uint16_t sin_port;
    std::uint32_t sin_addr;
    char sin_zero[8];
};

// Error codes (WSAGetLastError).
inline constexpr int WSAEINTR = 10004;
inline constexpr int WSAEBADF = 10009;
inline constexpr int WSAEACCES = 10013;
inline constexpr int WSAEFAULT = 10014;
inline constexpr int WSAEINVAL = 10022;
inline constexpr int WSAEMFILE = 10024;
inline constexpr int WSAEWOULDBLOCK = 10035;
inline constexpr int WSAEINPROGRESS = 10036;
inline constexpr int WSAEALREADY = 10037;
inline constexpr int WSAENOTSOCK = 10038;
inline constexpr int WSAEMSGSIZE = 10040;
inline constexpr int WSAEAFNOSUPPORT = 10047;
inline constexpr int WSAEADDRINUSE = 10048;
inline constexpr int WSAEADDRNOTAVAIL = 10049;
inline constexpr int WSAENETDOWN = 10050;
inline constexpr int WSAENETUNREACH = 10051;
inline constexpr int WSAECONNABORTED = 10053;
inline constexpr int WSAECONNRESET = 10054;
inline constexpr int WSAENOBUFS = 10055;
inline constexpr int WSAEISCONN = 10056;
inline constexpr int WSAENOTCONN = 10057;
inline constexpr int WSAESHUTDOWN = 10058;
inline constexpr int WSAETIMEDOUT = 10060;
inline constexpr int WSAECONNREFUSED = 10061;
inline constexpr int WSAEHOSTUNREACH = 10065;
inline constexpr int WSASYSNOTREADY = 10091;
inline constexpr int WSANOTINITIALISED = 10093;

// Byte order helpers.
constexpr std::uint32_t htonl(std::uint32_t v) {
    return ((v & 0xFFu) << 24) | ((v & 0xFF00u) << 8) | ((v >> 8) & 0xFF00u) | (v >> 24);
}
constexpr std::uint32_t ntohl(std::uint32_t v) {
    return htonl(v);
}
constexpr std::uint16_t htons(std::uint16_t v) {
    return static_cast<std::uint16_t>(((v & 0xFFu) << 8) | (v >> 8));
}
constexpr std::uint16_t ntohs(std::uint16_t v) {
    return htons(v);
}

// A dotted IPv4 address ("192.168.0.10") in network byte order, or
// INADDR_NONE when the text is not exactly four decimal fields of 0..255.
// Unlike the classic helper, no other notation (hex, octal, fewer fields)
// and no host name is accepted.
std::uint32_t inet_addr(const char* cp);

// The dotted text of an address given in network byte order.
std::string inet_ntoa(std::uint32_t in);

}  // namespace win
