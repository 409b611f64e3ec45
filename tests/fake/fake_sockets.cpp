// The fake sockets of the network link: each one made from the test's
// template, recording where it connected and what it sent, answering with
// the scripted replies, refusals, closes and backlog.
#include "tests/fake/fake_backend.h"

#include <algorithm>
#include <cstring>

namespace kivo::test {

using namespace win;

// Plays the Winsock calls against a list of FakeSocket entries, each a copy of socket_template
// made by socket(). Calls find their entry by handle through FindSocket, which passes over closed
// ones, so a closed handle is refused while its entry stays readable. send and recv use up the
// scripted queues as they are called, and on_send can add replies that a later recv returns.
FakeSocket* FakeBackend::FindSocket(SOCKET s) {
    for (FakeSocket& sock : sockets_) {
        if (sock.handle == s && !sock.closed) {
            return &sock;
        }
    }
    return nullptr;
}

int FakeBackend::WSAStartup(WORD wVersionRequested) {
    Record("WSAStartup", "", {wVersionRequested});
    if (wsastartup_fails) {
        return WSASYSNOTREADY;
    }
    return 0;
}

SOCKET FakeBackend::socket(int af, int type, int protocol) {
    Record("socket", "",
           {static_cast<std::uint64_t>(af), static_cast<std::uint64_t>(type),
            static_cast<std::uint64_t>(protocol)});
    if (socket_create_fails) {
        SetLastError(static_cast<DWORD>(WSAEMFILE));
        return INVALID_SOCKET;
    }
    // The copy takes the script as it stands now; later changes to the template reach only sockets
    // made afterwards.
    FakeSocket sock = socket_template;
    // closesocket leaves its entry in the list, so the list size gives a fresh handle: the third
    // socket gets 0x9000 + 2 * 4 = 0x9008.
    sock.handle = 0x9000 + sockets_.size() * 4;
    sock.created = true;
    sockets_.push_back(std::move(sock));
    return sockets_.back().handle;
}

int FakeBackend::WSAAsyncSelect(SOCKET s, HWND /*hWnd*/, UINT wMsg, long lEvent) {
    Record("WSAAsyncSelect", "", {s, wMsg, static_cast<std::uint64_t>(lEvent)});
    FakeSocket* sock = FindSocket(s);
    if (sock == nullptr) {
        SetLastError(static_cast<DWORD>(WSAENOTSOCK));
        return SOCKET_ERROR;
    }
    // The event mask is just kept; no window message is posted from here.
    sock->events = lEvent;
    return 0;
}

int FakeBackend::bind(SOCKET s, const SOCKADDR_IN* name, int /*namelen*/) {
    Record("bind", "", {s, name != nullptr ? ntohs(name->sin_port) : 0u,
                        name != nullptr ? name->sin_addr : 0u});
    return FindSocket(s) != nullptr ? 0 : SOCKET_ERROR;
}

int FakeBackend::connect(SOCKET s, const SOCKADDR_IN* name, int /*namelen*/) {
    FakeSocket* sock = FindSocket(s);
    const std::string address = name != nullptr ? inet_ntoa(name->sin_addr) : "";
    const int port = name != nullptr ? ntohs(name->sin_port) : 0;
    Record("connect", address, {s, static_cast<std::uint64_t>(port)});
    if (sock == nullptr) {
        SetLastError(static_cast<DWORD>(WSAENOTSOCK));
        return SOCKET_ERROR;
    }
    sock->address = address;
    sock->port = port;
    SetLastError(static_cast<DWORD>(WSAEWOULDBLOCK));  // non-blocking: only started
    return SOCKET_ERROR;
}

int FakeBackend::send(SOCKET s, const char* buf, int len, int flags) {
    Record("send", "", {s, static_cast<std::uint64_t>(len), static_cast<std::uint64_t>(flags)});
    FakeSocket* sock = FindSocket(s);
    if (sock == nullptr) {
        SetLastError(static_cast<DWORD>(WSAENOTSOCK));
        return SOCKET_ERROR;
    }
    int take = len;
    if (!sock->send_results.empty()) {
        // With send_results {3, -1} and 10-byte sends, the first takes 3, the second fails with
        // send_error and the third takes all 10. An entry of 0 returns 0 and does not call
        // on_send.
        const int result = sock->send_results.front();
        sock->send_results.pop_front();
        if (result < 0) {
            SetLastError(static_cast<DWORD>(sock->send_error));
            return SOCKET_ERROR;
        }
        take = std::min(result, len);
    }
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(buf);
    sock->sent.insert(sock->sent.end(), bytes, bytes + take);
    if (sock->on_send && take > 0) {
        sock->on_send(*sock, bytes, static_cast<std::size_t>(take));
    }
    return take;
}

int FakeBackend::recv(SOCKET s, char* buf, int len, int flags) {
    Record("recv", "", {s, static_cast<std::uint64_t>(len), static_cast<std::uint64_t>(flags)});
    FakeSocket* sock = FindSocket(s);
    if (sock == nullptr) {
        SetLastError(static_cast<DWORD>(WSAENOTSOCK));
        return SOCKET_ERROR;
    }
    // Queued replies come before errors and closes, so a test can script an answer followed by a
    // reset or a close and the caller still gets the data.
    if (sock->replies.empty()) {
        if (sock->recv_error != 0) {
            SetLastError(static_cast<DWORD>(sock->recv_error));
            return SOCKET_ERROR;
        }
        if (sock->peer_closed) {
            return 0;
        }
        SetLastError(static_cast<DWORD>(WSAEWOULDBLOCK));
        return SOCKET_ERROR;
    }
    // One call never joins two chunks: a 10-byte chunk read with len 4 gives 4, 4 and 2. Chunks
    // must not be empty, since a result of 0 tells the caller that the peer closed.
    std::vector<std::uint8_t>& chunk = sock->replies.front();
    const int n = std::min(len, static_cast<int>(chunk.size()));
    std::memcpy(buf, chunk.data(), static_cast<std::size_t>(n));
    chunk.erase(chunk.begin(), chunk.begin() + n);
    if (chunk.empty()) {
        sock->replies.pop_front();
    }
    return n;
}

int FakeBackend::closesocket(SOCKET s) {
    Record("closesocket", "", {s});
    FakeSocket* sock = FindSocket(s);
    if (sock == nullptr) {
        SetLastError(static_cast<DWORD>(WSAENOTSOCK));
        return SOCKET_ERROR;
    }
    // Marked, not erased: what it sent can still be examined, and a second close fails with
    // WSAENOTSOCK.
    sock->closed = true;
    return 0;
}

int FakeBackend::GetSendBacklog(SOCKET s, DWORD* lpUnacknowledged) {
    Record("GetSendBacklog", "", {s});
    FakeSocket* sock = FindSocket(s);
    if (sock == nullptr) {
        SetLastError(static_cast<DWORD>(WSAENOTSOCK));
        return SOCKET_ERROR;
    }
    FakeSocket::Backlog answer;
    if (!sock->backlog.empty()) {
        answer = sock->backlog.front();
        // The final entry stays, so a polling caller sees a steady state: entries 100, 40 and 0
        // answer 100, 40, 0, 0 and so on.
        if (sock->backlog.size() > 1) {
            sock->backlog.pop_front();
        }
    }
    *lpUnacknowledged = answer.unacknowledged;
    if (answer.error != 0) {
        SetLastError(static_cast<DWORD>(answer.error));
        return SOCKET_ERROR;
    }
    return 0;
}

}  // namespace kivo::test
