// Sockets on Linux: non-blocking BSD sockets behind the handle table, for the
// network link's connection to the printer's port 9100. A socket is no file
// handle (CloseHandle refuses it) and has calls of its own, and its send
// buffer keeps going out during Sleep (clock.cpp), so it stands apart from
// the file and device code.
//
// The platform's own socket names (AF_INET, htonl, ...) come first: the
// system headers below define some of the same names as macros.
#include "platform/posix/posix_backend.h"

#include <fcntl.h>
#include <linux/sockios.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

#include "platform/posix/clock.h"

namespace win::posix {
namespace {

// A stream socket's send buffer, as Windows keeps it: send() takes a whole
// block into it or refuses the block when it is full, and the bytes go to the
// kernel in large pieces rather than one system call per 64-byte block.
// Before a pause (Sleep), a receive or the close, everything accepted is
// handed to the kernel, so nothing waits in it while the printer is
// expected to answer.
constexpr std::size_t kSendBufferBytes = 8192;
// The kernel's own send buffer for the socket. Large enough that a printer
// with a small window which stops reading near the end of a frame, to write
// its flash, still gets the rest: the tool waits for its acknowledgement after
// the settle pause (tens of kilobytes; Linux doubles the value for its own
// bookkeeping). Small enough that a printer that stops reading early makes the
// writes back up, and fail, instead of the frame vanishing into megabytes of
// kernel memory (Linux would grow the buffer to 4 MiB).
constexpr int kKernelSendBufferBytes = 65536;
// How long a full send buffer waits for the printer to make room before the
// block is refused.
constexpr std::uint64_t kRoomWaitMs = 20;
// How long a block larger than the buffer may go without progress before the
// printer counts as not reading.
constexpr std::uint64_t kLargeBlockStallMs = 2000;
// How long the close waits for the kernel to take the last accepted bytes,
// should it still refuse them after its buffer was enlarged for them.
constexpr std::uint64_t kCloseFlushMs = 3000;
// The kernel send buffer the close asks for, so that it can take whatever
// this side still holds and keep sending it after the handle is gone (Linux
// caps it at net.core.wmem_max, 208 KiB by default, still far more than the
// few kilobytes held here).
constexpr int kCloseSendBufferBytes = 1 << 20;

int PollRetrying(pollfd& fd, int timeout_ms) {
    int ready;
    do {
        ready = ::poll(&fd, 1, timeout_ms);
    } while (ready < 0 && errno == EINTR);
    return ready;
}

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
        // A fixed, small kernel send buffer (see kKernelSendBufferBytes).
        const int send_buffer = kKernelSendBufferBytes;
        ::setsockopt(fd.Get(), SOL_SOCKET, SO_SNDBUF, &send_buffer, sizeof send_buffer);
        // The send buffer below already gathers the blocks into large
        // pieces; holding those back for the printer's delayed
        // acknowledgements (Nagle's rule) would only slow them down.
        const int on = 1;
        ::setsockopt(fd.Get(), IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);

    }
    auto object = std::make_unique<SocketObject>();
    object->fd = std::move(fd);
    SetLastError(ERROR_SUCCESS);
    return static_cast<SOCKET>(Insert(std::move(object)));
}

int PosixBackend::WSAAsyncSelect(SOCKET s, HWND /*hWnd*/, UINT /*wMsg*/, long lEvent) {
    SocketObject* sock = FindSocket(s);
    if (sock == nullptr) {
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
    SocketObject* sock = FindSocket(s);
    if (sock == nullptr) {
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
    SocketObject* sock = FindSocket(s);
    if (sock == nullptr) {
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

// Hands what send() accepted to the kernel without waiting: true when the
// socket is still usable (the rest, if any, stays pending), false on an error,
// which is kept for the next call.
bool PosixBackend::FlushSocket(SocketObject& sock) {
    std::size_t done = 0;
    while (done < sock.pending.size()) {
        const ssize_t n = ::send(sock.fd.Get(), sock.pending.data() + done,
                                 sock.pending.size() - done, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            if (errno == EAGAIN || errno == EWOULDBLOCK) {
                break;
            }
            // MSG_NOSIGNAL: a printer that closed the connection gives an
            // error, never a signal that would end the process. The bytes
            // stay counted: the printer never got them.
            sock.deferred_error = SocketErrorFromErrno(errno);
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    sock.pending.erase(sock.pending.begin(), sock.pending.begin() + static_cast<long>(done));
    return true;
}

std::vector<SocketObject*> PosixBackend::SocketsWithPendingBytes() {
    std::vector<SocketObject*> sockets;
    std::lock_guard lock(mutex_);
    for (auto& [value, object] : objects_) {
        if (auto* sock = dynamic_cast<SocketObject*>(object.get());
            sock && !sock->pending.empty() && sock->deferred_error == 0) {
            sockets.push_back(sock);
        }
    }
    return sockets;
}

bool PosixBackend::FlushAllSockets() {
    bool waiting = false;
    for (SocketObject* sock : SocketsWithPendingBytes()) {
        FlushSocket(*sock);
        waiting = waiting || !sock->pending.empty();
    }
    return waiting;
}

void PosixBackend::WaitForSocketRoom(int timeout_ms) {
    std::vector<pollfd> fds;
    for (SocketObject* sock : SocketsWithPendingBytes()) {
        fds.push_back({sock->fd.Get(), POLLOUT, 0});
    }
    if (fds.empty()) {
        return;
    }
    int ready;
    do {
        ready = ::poll(fds.data(), fds.size(), timeout_ms);
    } while (ready < 0 && errno == EINTR);
}

// Whether the connection is up; while it is coming up, or after it failed,
// the reason is set as the last error.
bool PosixBackend::SocketConnected(SocketObject& sock) {
    if (sock.connected) {
        return true;
    }
    pollfd fd{sock.fd.Get(), POLLOUT, 0};
    if (PollRetrying(fd, 0) == 0) {
        SetLastError(static_cast<DWORD>(WSAENOTCONN));  // still coming up
        return false;
    }
    int error = 0;
    socklen_t size = sizeof error;
    ::getsockopt(sock.fd.Get(), SOL_SOCKET, SO_ERROR, &error, &size);
    if (error != 0) {
        SetLastError(SocketErrorFromErrno(error));
        return false;
    }
    sockaddr_in peer{};
    socklen_t peer_size = sizeof peer;
    if (::getpeername(sock.fd.Get(), reinterpret_cast<sockaddr*>(&peer), &peer_size) != 0) {
        SetLastError(SocketErrorFromErrno(errno == ENOTCONN ? ENOTCONN : errno));
        return false;
    }
    sock.connected = true;
    return true;
}

int PosixBackend::send(SOCKET s, const char* buf, int len, int flags) {
    SocketObject* sock = FindSocket(s);
    if (sock == nullptr) {
        return SOCKET_ERROR;
    }
    if (len < 0 || (buf == nullptr && len > 0) || flags != 0) {
        SetLastError(static_cast<DWORD>(WSAEINVAL));
        return SOCKET_ERROR;
    }
    if (sock->deferred_error != 0) {
        SetLastError(sock->deferred_error);
        return SOCKET_ERROR;
    }
    if (!SocketConnected(*sock)) {
        return SOCKET_ERROR;
    }
    const std::size_t n = static_cast<std::size_t>(len);
    if (sock->pending.size() + n > kSendBufferBytes) {
        // Full: hand bytes to the kernel. A printer that reads makes room
        // within moments (the writer here is faster than any line); one that
        // does not within kRoomWaitMs is not reading, and the block is
        // refused whole.
        const std::uint64_t deadline = MonotonicMs() + kRoomWaitMs;
        for (;;) {
            if (!FlushSocket(*sock)) {
                SetLastError(sock->deferred_error);
                return SOCKET_ERROR;
            }
            // A block larger than the buffer needs it empty; it then goes
            // to the kernel directly below.
            if (n >= kSendBufferBytes ? sock->pending.empty()
                                      : sock->pending.size() + n <= kSendBufferBytes) {
                break;
            }
            const std::uint64_t now = MonotonicMs();
            if (now >= deadline) {
                SetLastError(static_cast<DWORD>(WSAEWOULDBLOCK));
                return SOCKET_ERROR;
            }
            pollfd room{sock->fd.Get(), POLLOUT, 0};
            PollRetrying(room, static_cast<int>(deadline - now));
        }
    }
    if (sock->pending.empty() && n >= kSendBufferBytes) {
        // A block larger than the buffer goes straight to the kernel, which
        // a reading printer keeps making room in; what is left at the end
        // fits the buffer. One that stops reading leaves the block taken in
        // part, or refused when nothing of it went.
        std::size_t taken = 0;
        std::uint64_t deadline = MonotonicMs() + kLargeBlockStallMs;
        while (n - taken > kSendBufferBytes) {
            const ssize_t sent = ::send(sock->fd.Get(), buf + taken, n - taken,
                                        MSG_NOSIGNAL | MSG_DONTWAIT);
            if (sent > 0) {
                taken += static_cast<std::size_t>(sent);
                deadline = MonotonicMs() + kLargeBlockStallMs;
                continue;
            }
            if (sent < 0 && errno == EINTR) {
                continue;
            }
            if (sent < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
                if (taken > 0) {
                    return static_cast<int>(taken);
                }
                SetLastError(SocketErrorFromErrno(errno));
                return SOCKET_ERROR;
            }
            const std::uint64_t now = MonotonicMs();
            if (now >= deadline) {
                if (taken == 0) {
                    SetLastError(static_cast<DWORD>(WSAEWOULDBLOCK));
                    return SOCKET_ERROR;
                }
                return static_cast<int>(taken);  // the caller sends the rest
            }
            pollfd room{sock->fd.Get(), POLLOUT, 0};
            PollRetrying(room, static_cast<int>(deadline - now));
        }
        sock->pending.assign(buf + taken, buf + n);
        return len;
    }
    sock->pending.insert(sock->pending.end(), buf, buf + n);
    if (sock->pending.size() >= kSendBufferBytes) {
        FlushSocket(*sock);  // an error here is reported by the next call
    }
    return len;
}

int PosixBackend::recv(SOCKET s, char* buf, int len, int flags) {
    SocketObject* sock = FindSocket(s);
    if (sock == nullptr) {
        return SOCKET_ERROR;
    }
    if (len < 0 || (buf == nullptr && len > 0) || flags != 0) {
        SetLastError(static_cast<DWORD>(WSAEINVAL));
        return SOCKET_ERROR;
    }
    // What was accepted for sending goes out before anything is expected back.
    if (!sock->pending.empty()) {
        FlushSocket(*sock);
    }
    if (sock->deferred_error != 0) {
        SetLastError(sock->deferred_error);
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

int PosixBackend::GetSendBacklog(SOCKET s, DWORD* lpUnacknowledged) {
    SocketObject* sock = FindSocket(s);
    if (sock == nullptr) {
        return SOCKET_ERROR;
    }
    if (lpUnacknowledged == nullptr) {
        SetLastError(static_cast<DWORD>(WSAEFAULT));
        return SOCKET_ERROR;
    }
    if (!sock->pending.empty() && sock->deferred_error == 0) {
        FlushSocket(*sock);  // what this side holds goes on its way first
    }
    const int fd = sock->fd.Get();
    // SIOCOUTQ: bytes in the kernel's send queue that the peer has not
    // acknowledged, sent or not (write_seq - snd_una). It keeps its value
    // after a reset, when the queue itself has been thrown away.
    int queued = 0;
    if (::ioctl(fd, SIOCOUTQ, &queued) != 0 || queued < 0) {
        queued = 0;
    }
    *lpUnacknowledged = static_cast<DWORD>(sock->pending.size() + static_cast<std::size_t>(queued));

    // A connection that is gone was reset (a printer that closed its side
    // first leaves it in CLOSE_WAIT, and its reset then shows as EPIPE);
    // otherwise an error may be pending or already met by an earlier call.
    DWORD error = 0;
    tcp_info info{};
    socklen_t info_size = sizeof info;
    if (::getsockopt(fd, IPPROTO_TCP, TCP_INFO, &info, &info_size) == 0 &&
        info.tcpi_state == TCP_CLOSE) {
        error = static_cast<DWORD>(WSAECONNRESET);
    } else if (sock->deferred_error != 0) {
        error = sock->deferred_error;
    } else {
        int so_error = 0;
        socklen_t size = sizeof so_error;
        if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &so_error, &size) == 0 && so_error != 0) {
            error = SocketErrorFromErrno(so_error);
        }
    }
    if (error != 0) {
        sock->deferred_error = error;  // a failed connection stays failed
        SetLastError(error);
        return SOCKET_ERROR;
    }
    SetLastError(ERROR_SUCCESS);
    return 0;
}

int PosixBackend::closesocket(SOCKET s) {
    SocketObject* sock = FindSocket(s);
    if (sock == nullptr) {
        return SOCKET_ERROR;
    }
    const int fd = sock->fd.Get();
    if (!sock->pending.empty() && sock->deferred_error == 0) {
        // Nothing accepted is dropped: what this side still holds goes to
        // the kernel, which keeps sending it after the descriptor (and the
        // process) is gone, as a graceful close does on Windows. A kernel
        // buffer that is full is enlarged for it first.
        if (FlushSocket(*sock) && !sock->pending.empty()) {
            const int larger = kCloseSendBufferBytes;
            ::setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &larger, sizeof larger);
        }
        const std::uint64_t deadline = MonotonicMs() + kCloseFlushMs;
        while (FlushSocket(*sock) && !sock->pending.empty()) {
            const std::uint64_t now = MonotonicMs();
            if (now >= deadline) {
                break;
            }
            pollfd room{fd, POLLOUT, 0};
            PollRetrying(room, static_cast<int>(deadline - now));
        }
    }
    // Unread input would turn the close into a reset, which throws away what
    // is still on its way to the printer: read it off first.
    char sink[4096];
    for (int i = 0; i < 64; ++i) {
        const ssize_t n = ::recv(fd, sink, sizeof sink, MSG_DONTWAIT);
        if (n <= 0 && !(n < 0 && errno == EINTR)) {
            break;
        }
    }
    Remove(s);  // the descriptor closes with the object: a graceful close
    return 0;
}

}  // namespace win::posix
