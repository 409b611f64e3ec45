// What the host's kernel knows of a socket when the program runs under wine,
// whose sockets are the host's own but which keeps no TCP statistics for
// them (SIO_TCP_INFO is refused). Standard types only (see native_files.h).
#pragma once

#include <cstdint>

namespace win::native {

struct HostSendQueue {
    std::uint32_t unacknowledged;  // queued bytes the peer has not acknowledged, sent or not
    bool closed;                   // the connection is gone (reset)
};

// False when not under wine, or when the host cannot answer for the socket.
bool HostSendQueueOf(std::uintptr_t s, HostSendQueue* queue);

}  // namespace win::native
