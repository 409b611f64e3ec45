// Windows Sockets with standard types only (see native_files.h). Sockets are
// the system's own values; addresses and ports are in network byte order.
// Each call leaves its error where SocketError finds it.
#pragma once

#include <cstdint>

namespace win::native {

int SocketError();

int StartSockets(std::uint16_t version);
std::uintptr_t OpenSocket(int family, int type, int protocol);
bool SetNonBlocking(std::uintptr_t s);
bool BindTo(std::uintptr_t s, std::uint32_t address, std::uint16_t port);
bool ConnectTo(std::uintptr_t s, std::uint32_t address, std::uint16_t port);
int SendBytes(std::uintptr_t s, const char* buffer, int length, int flags);
int ReceiveBytes(std::uintptr_t s, char* buffer, int length, int flags);
bool CloseSocket(std::uintptr_t s);
// The error the connection has met, from SO_ERROR (0: none); -1 when the
// socket cannot say.
int PendingError(std::uintptr_t s);

// The socket's TCP statistics, as far as the backlog needs them.
struct TcpStatistics {
    bool closed;                  // the connection is gone
    std::uint64_t bytes_out;      // data bytes sent, retransmissions included
    std::uint32_t bytes_retransmitted;
    std::uint32_t bytes_in_flight;  // sent, not yet acknowledged
};
// False when the system keeps none for the socket (SocketError says why:
// WSAEOPNOTSUPP or WSAEINVAL where the system predates them).
bool TcpStatisticsOf(std::uintptr_t s, TcpStatistics* statistics);

}  // namespace win::native
