// Windows 10 1703 is the first with the TCP statistics (SIO_TCP_INFO); the
// headers declare them only for a target at least that new. The program
// still starts on an older system, where the query fails at run time.
#define NTDDI_VERSION 0x0A000003
#include "platform/win32/native_sockets.h"

#include <winsock2.h>
#include <ws2tcpip.h>
#include <mstcpip.h>

namespace win::native {

int SocketError() {
    return ::WSAGetLastError();
}

int StartSockets(std::uint16_t version) {
    WSADATA data{};
    // WSAStartup returns its error code directly, with zero for success, so the result itself must
    // be checked.
    return ::WSAStartup(version, &data);
}

std::uintptr_t OpenSocket(int family, int type, int protocol) {
    // Failure is INVALID_SOCKET, which has all bits set; zero does not signal it.
    return ::socket(family, type, protocol);
}

bool SetNonBlocking(std::uintptr_t s) {
    u_long on = 1;
    return ::ioctlsocket(s, FIONBIO, &on) == 0;
}

namespace {

// Copies port and address without swapping bytes, so they must already be in network order: port
// 9100 (0x238C) is passed as 0x8C23 on a little-endian machine.
sockaddr_in AddressOf(std::uint32_t address, std::uint16_t port) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = port;
    a.sin_addr.s_addr = address;
    return a;
}

}  // namespace

bool BindTo(std::uintptr_t s, std::uint32_t address, std::uint16_t port) {
    const sockaddr_in a = AddressOf(address, port);
    return ::bind(s, reinterpret_cast<const sockaddr*>(&a), sizeof a) == 0;
}

bool ConnectTo(std::uintptr_t s, std::uint32_t address, std::uint16_t port) {
    const sockaddr_in a = AddressOf(address, port);
    // On a non-blocking socket this is normally false with WSAEWOULDBLOCK while the connection is
    // still being made, so false alone does not mean it failed.
    return ::connect(s, reinterpret_cast<const sockaddr*>(&a), sizeof a) == 0;
}

int SendBytes(std::uintptr_t s, const char* buffer, int length, int flags) {
    // A non-blocking socket may take fewer bytes than length; the result says how many.
    return ::send(s, buffer, length, flags);
}

int ReceiveBytes(std::uintptr_t s, char* buffer, int length, int flags) {
    // Zero means the peer has closed its side in order; errors give SOCKET_ERROR.
    return ::recv(s, buffer, length, flags);
}

bool CloseSocket(std::uintptr_t s) {
    return ::closesocket(s) == 0;
}

int PendingError(std::uintptr_t s) {
    int error = 0;
    int size = sizeof error;
    // Reading SO_ERROR also clears it, so a second call may return 0 for the same failure.
    if (::getsockopt(s, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&error), &size) != 0) {
        return -1;
    }
    return error;
}

bool TcpStatisticsOf(std::uintptr_t s, TcpStatistics* statistics) {
    // Version 0 selects the TCP_INFO_v0 layout, so this number and the type of info must change
    // together.
    DWORD version = 0;
    TCP_INFO_v0 info{};
    DWORD size = 0;
    if (::WSAIoctl(s, SIO_TCP_INFO, &version, sizeof version, &info, sizeof info, &size, nullptr,
                   nullptr) != 0) {
        return false;
    }
    statistics->closed = info.State == TCPSTATE_CLOSED;
    statistics->bytes_out = info.BytesOut;
    statistics->bytes_retransmitted = info.BytesRetrans;
    statistics->bytes_in_flight = info.BytesInFlight;
    return true;
}

}  // namespace win::native
