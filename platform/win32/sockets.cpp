// Sockets: forwarded to Windows Sockets. The asynchronous mode has no window
// to notify here: it makes the socket non-blocking and records what was asked
// for. The backlog of a connection comes from its TCP statistics, set against
// the bytes send() accepted; under wine, which keeps none, from the host's
// kernel, which has the same figure.
#include "platform/win32/native_sockets.h"
#include "platform/win32/win32_backend.h"
#include "platform/win32/wine_host_socket.h"

namespace win::win32 {
namespace {

constexpr int WSAEOPNOTSUPP = 10045;
constexpr int WSAENETRESET = 10052;

// Errors after which the connection is gone for good.
bool EndsConnection(int error) {
    return error == WSAECONNRESET || error == WSAECONNABORTED || error == WSAENETRESET ||
           error == WSAESHUTDOWN || error == WSAETIMEDOUT;
}

}  // namespace

void Win32Backend::KeepSocketError() {
    SetLastError(static_cast<DWORD>(native::SocketError()));
}

Win32Backend::SocketState* Win32Backend::FindSocket(SOCKET s) {
    std::lock_guard lock(mutex_);
    const auto it = sockets_.find(s);
    if (it == sockets_.end()) {
        SetLastError(static_cast<DWORD>(WSAENOTSOCK));
        return nullptr;
    }
    return &it->second;
}

int Win32Backend::WSAStartup(WORD wVersionRequested) {
    return native::StartSockets(wVersionRequested);
}

SOCKET Win32Backend::socket(int af, int type, int protocol) {
    const SOCKET s = KeptSocket(native::OpenSocket(af, type, protocol));
    if (s != INVALID_SOCKET) {
        std::lock_guard lock(mutex_);
        sockets_[s] = SocketState{};
    }
    return s;
}

int Win32Backend::WSAAsyncSelect(SOCKET s, HWND /*hWnd*/, UINT /*wMsg*/, long lEvent) {
    SocketState* state = FindSocket(s);
    if (state == nullptr) {
        return SOCKET_ERROR;
    }
    if (!native::SetNonBlocking(s)) {
        return KeptSocket(SOCKET_ERROR);
    }
    state->events = lEvent;
    state->non_blocking = true;
    return KeptSocket(0);
}

int Win32Backend::bind(SOCKET s, const SOCKADDR_IN* name, int namelen) {
    if (name == nullptr || namelen < static_cast<int>(sizeof(SOCKADDR_IN)) ||
        name->sin_family != AF_INET) {
        SetLastError(static_cast<DWORD>(name == nullptr || namelen < static_cast<int>(sizeof(SOCKADDR_IN))
                                            ? WSAEFAULT
                                            : WSAEAFNOSUPPORT));
        return SOCKET_ERROR;
    }
    return KeptSocket(native::BindTo(s, name->sin_addr, name->sin_port) ? 0 : SOCKET_ERROR);
}

int Win32Backend::connect(SOCKET s, const SOCKADDR_IN* name, int namelen) {
    if (name == nullptr || namelen < static_cast<int>(sizeof(SOCKADDR_IN)) ||
        name->sin_family != AF_INET) {
        SetLastError(static_cast<DWORD>(name == nullptr || namelen < static_cast<int>(sizeof(SOCKADDR_IN))
                                            ? WSAEFAULT
                                            : WSAEAFNOSUPPORT));
        return SOCKET_ERROR;
    }
    return KeptSocket(native::ConnectTo(s, name->sin_addr, name->sin_port) ? 0 : SOCKET_ERROR);
}

int Win32Backend::send(SOCKET s, const char* buf, int len, int flags) {
    const int n = KeptSocket(native::SendBytes(s, buf, len, flags));
    std::lock_guard lock(mutex_);
    const auto it = sockets_.find(s);
    if (n == SOCKET_ERROR && it != sockets_.end() && it->second.accepted == 0) {
        // A connection that failed to come up answers "not connected" to
        // every send (wine: "reset"); why it failed (refused, unreachable,
        // timed out) is the socket's pending error, as a POSIX send reports it.
        const int pending = native::PendingError(s);
        if (pending > 0 && pending != WSAEWOULDBLOCK) {
            SetLastError(static_cast<DWORD>(pending));
        }
    }
    if (it != sockets_.end()) {
        if (n > 0) {
            it->second.accepted += static_cast<std::uint64_t>(n);
        } else if (n == SOCKET_ERROR && EndsConnection(static_cast<int>(GetLastError()))) {
            it->second.failure = GetLastError();
        }
    }
    return n;
}

int Win32Backend::recv(SOCKET s, char* buf, int len, int flags) {
    const int n = KeptSocket(native::ReceiveBytes(s, buf, len, flags));
    if (n == SOCKET_ERROR && EndsConnection(static_cast<int>(GetLastError()))) {
        std::lock_guard lock(mutex_);
        if (const auto it = sockets_.find(s); it != sockets_.end()) {
            it->second.failure = GetLastError();
        }
    }
    return n;
}

int Win32Backend::closesocket(SOCKET s) {
    bool drain = false;
    {
        std::lock_guard lock(mutex_);
        if (const auto it = sockets_.find(s); it != sockets_.end()) {
            drain = it->second.non_blocking && it->second.failure == 0;
            sockets_.erase(it);
        }
    }
    if (drain) {
        // Unread input would turn the close into a reset, which throws away
        // what is still on its way to the printer: read it off first.
        char sink[4096];
        for (int i = 0; i < 64 && native::ReceiveBytes(s, sink, sizeof sink, 0) > 0; ++i) {
        }
    }
    return KeptSocket(native::CloseSocket(s) ? 0 : SOCKET_ERROR);
}

int Win32Backend::GetSendBacklog(SOCKET s, DWORD* lpUnacknowledged) {
    SocketState* state = FindSocket(s);
    if (state == nullptr) {
        return SOCKET_ERROR;
    }
    if (lpUnacknowledged == nullptr) {
        SetLastError(static_cast<DWORD>(WSAEFAULT));
        return SOCKET_ERROR;
    }
    DWORD failure = state->failure;
    native::TcpStatistics statistics{};
    native::HostSendQueue host{};
    if (native::TcpStatisticsOf(s, &statistics)) {
        // Acknowledged: what went out, less the repeats, less what is still
        // on its way. All of it came from send(), so the rest of what send()
        // accepted is still to be acknowledged.
        const std::uint64_t sent = statistics.bytes_out - statistics.bytes_retransmitted;
        const std::uint64_t acknowledged =
            sent > statistics.bytes_in_flight ? sent - statistics.bytes_in_flight : 0;
        *lpUnacknowledged = static_cast<DWORD>(
            state->accepted > acknowledged ? state->accepted - acknowledged : 0);
        if (statistics.closed && failure == 0) {
            failure = static_cast<DWORD>(WSAECONNRESET);
        }
    } else if (native::HostSendQueueOf(s, &host)) {
        *lpUnacknowledged = host.unacknowledged;
        if (host.closed && failure == 0) {
            failure = static_cast<DWORD>(WSAECONNRESET);
        }
    } else {
        // No statistics (a system before Windows 10 1703): nothing is known
        // to be acknowledged, and that is said rather than guessed.
        *lpUnacknowledged = static_cast<DWORD>(state->accepted);
        SetLastError(static_cast<DWORD>(WSAEOPNOTSUPP));
        return SOCKET_ERROR;
    }
    if (failure == 0) {
        const int pending = native::PendingError(s);
        if (pending > 0) {
            failure = static_cast<DWORD>(pending);
        }
    }
    if (failure != 0) {
        state->failure = failure;  // a failed connection stays failed
        SetLastError(failure);
        return SOCKET_ERROR;
    }
    SetLastError(ERROR_SUCCESS);
    return 0;
}

}  // namespace win::win32
