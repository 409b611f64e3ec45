// Sockets on Linux: non-blocking BSD sockets behind the handle table.
//
// The platform's own socket names (AF_INET, htonl, ...) come first: the
// system headers below define some of the same names as macros.
#include "platform/posix/posix_backend.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

namespace win::posix {
namespace {

// The send buffer of a stream socket (the kernel doubles it for its own
// bookkeeping).
constexpr int kSendBufferBytes = 8192;

DWORD SocketErrorFromErrno(int error) {
    int code = WSAEINVAL;
    switch (error) {
    case EWOULDBLOCK: code = WSAEWOULDBLOCK; break;
    case EINPROGRESS: code = WSAEWOULDBLOCK; break;  // a non-blocking connect under way
    case EALREADY: code = WSAEALREADY; break;
    case EISCONN: code = WSAEISCONN; break;
    case ENOTCONN: code = WSAENOTCONN; break;
    case ECONNREFUSED: code = WSAECONNREFUSED; break;
    case ECONNRESET: code = WSAECONNRESET; break;
    case ECONNABORTED: code = WSAECONNABORTED; break;
    case EPIPE: code = WSAESHUTDOWN; break;
    case ETIMEDOUT: code = WSAETIMEDOUT; break;
    case ENETUNREACH: code = WSAENETUNREACH; break;
    case EHOSTUNREACH: code = WSAEHOSTUNREACH; break;
    case EADDRINUSE: code = WSAEADDRINUSE; break;
    case EADDRNOTAVAIL: code = WSAEADDRNOTAVAIL; break;
    case EAFNOSUPPORT: code = WSAEAFNOSUPPORT; break;
    case EACCES: code = WSAEACCES; break;
    case EMFILE:
    case ENFILE: code = WSAEMFILE; break;
    case ENOBUFS:
    case ENOMEM: code = WSAENOBUFS; break;
    case EINTR: code = WSAEINTR; break;
    case EMSGSIZE: code = WSAEMSGSIZE; break;
    case EBADF:
    case ENOTSOCK: code = WSAENOTSOCK; break;
    default: code = WSAEINVAL; break;
    }
    return static_cast<DWORD>(code);
}

sockaddr_in ToSockaddr(const SOCKADDR_IN& in) {
    sockaddr_in out{};
    out.sin_family = AF_INET;
    out.sin_port = in.sin_port;        // both in network byte order
    out.sin_addr.s_addr = in.sin_addr;
    return out;
}

}  // namespace

int PosixBackend::WSAStartup(WORD /*wVersionRequested*/) {
    // Nothing to set up on Linux; a process that writes to a closed socket
    // must not die of SIGPIPE, which send() below prevents call by call.
    sockets_started_ = true;
    return 0;
}

SOCKET PosixBackend::socket(int af, int type, int protocol) {
    if (af != 2) {  // the platform's AF_INET
        SetLastError(static_cast<DWORD>(WSAEAFNOSUPPORT));
        return INVALID_SOCKET;
    }
    const int native_type = type == 1 ? SOCK_STREAM : type == 2 ? SOCK_DGRAM : -1;  // the platform's codes
    if (native_type < 0) {
        SetLastError(static_cast<DWORD>(WSAEINVAL));
        return INVALID_SOCKET;
    }
    UniqueFd fd(::socket(PF_INET, native_type | SOCK_CLOEXEC, protocol));
    if (!fd.IsValid()) {
        SetLastError(SocketErrorFromErrno(errno));
        return INVALID_SOCKET;
    }
    if (native_type == SOCK_STREAM) {
        // A fixed, Windows-sized send buffer. Linux would grow it to megabytes,
        // so that a printer that stops reading would take a whole frame into
        // the kernel and the upload would be reported as written; with a
        // small buffer the writes back up and the transfer fails as it should.
        const int send_buffer = kSendBufferBytes;
        ::setsockopt(fd.Get(), SOL_SOCKET, SO_SNDBUF, &send_buffer, sizeof send_buffer);
    }
    auto object = std::make_unique<SocketObject>();
    object->fd = std::move(fd);
    SetLastError(ERROR_SUCCESS);
    return static_cast<SOCKET>(Insert(std::move(object)));
}

int PosixBackend::WSAAsyncSelect(SOCKET s, HWND /*hWnd*/, UINT /*wMsg*/, long lEvent) {
    SocketObject* sock = Find<SocketObject>(s);
    if (sock == nullptr) {
        SetLastError(static_cast<DWORD>(WSAENOTSOCK));
        return SOCKET_ERROR;
    }
    const int fl = ::fcntl(sock->fd.Get(), F_GETFL);
    if (fl < 0 || ::fcntl(sock->fd.Get(), F_SETFL, fl | O_NONBLOCK) != 0) {
        SetLastError(SocketErrorFromErrno(errno));
        return SOCKET_ERROR;
    }
    sock->events = lEvent;
    return 0;
}

int PosixBackend::bind(SOCKET s, const SOCKADDR_IN* name, int namelen) {
    SocketObject* sock = Find<SocketObject>(s);
    if (sock == nullptr) {
        SetLastError(static_cast<DWORD>(WSAENOTSOCK));
        return SOCKET_ERROR;
    }
    if (name == nullptr || namelen < static_cast<int>(sizeof(SOCKADDR_IN))) {
        SetLastError(static_cast<DWORD>(WSAEFAULT));
        return SOCKET_ERROR;
    }
    const sockaddr_in addr = ToSockaddr(*name);
    if (::bind(sock->fd.Get(), reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
        SetLastError(SocketErrorFromErrno(errno));
        return SOCKET_ERROR;
    }
    return 0;
}

int PosixBackend::connect(SOCKET s, const SOCKADDR_IN* name, int namelen) {
    SocketObject* sock = Find<SocketObject>(s);
    if (sock == nullptr) {
        SetLastError(static_cast<DWORD>(WSAENOTSOCK));
        return SOCKET_ERROR;
    }
    if (name == nullptr || namelen < static_cast<int>(sizeof(SOCKADDR_IN))) {
        SetLastError(static_cast<DWORD>(WSAEFAULT));
        return SOCKET_ERROR;
    }
    if (name->sin_addr == 0) {
        // 0.0.0.0 is no printer. Linux would connect it to this machine
        // itself; Windows refuses it, and so do we.
        SetLastError(static_cast<DWORD>(WSAEADDRNOTAVAIL));
        return SOCKET_ERROR;
    }
    const sockaddr_in addr = ToSockaddr(*name);
    int rc;
    do {
        rc = ::connect(sock->fd.Get(), reinterpret_cast<const sockaddr*>(&addr), sizeof addr);
    } while (rc != 0 && errno == EINTR);
    if (rc != 0) {
        SetLastError(SocketErrorFromErrno(errno));
        return SOCKET_ERROR;
    }
    return 0;
}

int PosixBackend::send(SOCKET s, const char* buf, int len, int flags) {
    SocketObject* sock = Find<SocketObject>(s);
    if (sock == nullptr) {
        SetLastError(static_cast<DWORD>(WSAENOTSOCK));
        return SOCKET_ERROR;
    }
    if (len < 0 || (buf == nullptr && len > 0) || flags != 0) {
        SetLastError(static_cast<DWORD>(WSAEINVAL));
        return SOCKET_ERROR;
    }
    ssize_t n;
    do {
        // MSG_NOSIGNAL: a printer that closed the connection gives an error,
        // never a signal that would end the process.
        n = ::send(sock->fd.Get(), buf, static_cast<std::size_t>(len), MSG_NOSIGNAL);
    } while (n < 0 && errno == EINTR);
    if (n < 0) {
        SetLastError(SocketErrorFromErrno(errno));
        return SOCKET_ERROR;
    }
    return static_cast<int>(n);
}

int PosixBackend::recv(SOCKET s, char* buf, int len, int flags) {
    SocketObject* sock = Find<SocketObject>(s);
    if (sock == nullptr) {
        SetLastError(static_cast<DWORD>(WSAENOTSOCK));
        return SOCKET_ERROR;
    }
    if (len < 0 || (buf == nullptr && len > 0) || flags != 0) {
        SetLastError(static_cast<DWORD>(WSAEINVAL));
        return SOCKET_ERROR;
    }
    ssize_t n;
    do {
        n = ::recv(sock->fd.Get(), buf, static_cast<std::size_t>(len), 0);
    } while (n < 0 && errno == EINTR);
    if (n < 0) {
        // Nothing has arrived yet, or the connection is not (yet) up.
        SetLastError(SocketErrorFromErrno(errno));
        return SOCKET_ERROR;
    }
    return static_cast<int>(n);
}

int PosixBackend::closesocket(SOCKET s) {
    if (Find<SocketObject>(s) == nullptr) {
        SetLastError(static_cast<DWORD>(WSAENOTSOCK));
        return SOCKET_ERROR;
    }
    Remove(s);  // the descriptor closes with the object
    return 0;
}

}  // namespace win::posix
