/*
 * Plays the remote end of one TCP connection with plain Winsock calls. The constructor opens the
 * listener, Accept fills peer_, and Read and Reset then work on that peer, so Accept has to
 * succeed first. Both sockets are non-blocking, and the waits are short sleeps repeated up to a
 * deadline. Failures to open or accept leave their reason in error_ and throw nothing.
 */
#include "tests/wine/loopback_listener.h"

#include <winsock2.h>
#include <ws2tcpip.h>

#include <chrono>
#include <thread>
#include <vector>

namespace kivo::test {

LoopbackListener::LoopbackListener(const std::string& address, std::uint16_t port) {
    WSADATA data{};
    ::WSAStartup(MAKEWORD(2, 2), &data);
    const SOCKET s = ::socket(AF_INET, SOCK_STREAM, 0);
    if (s == INVALID_SOCKET) {
        error_ = "socket: " + std::to_string(::WSAGetLastError());
        return;
    }
    // Set on the listener before any connection, because accepted sockets inherit it.
    const int small = 4096;
    ::setsockopt(s, SOL_SOCKET, SO_RCVBUF, reinterpret_cast<const char*>(&small), sizeof small);
    const BOOL reuse = TRUE;
    ::setsockopt(s, SOL_SOCKET, SO_REUSEADDR, reinterpret_cast<const char*>(&reuse), sizeof reuse);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = ::inet_addr(address.c_str());
    if (::bind(s, reinterpret_cast<const sockaddr*>(&a), sizeof a) != 0 || ::listen(s, 1) != 0) {
        // The error code is read before closesocket, which could replace it.
        error_ = "bind/listen on " + address + ":" + std::to_string(port) + ": " +
                 std::to_string(::WSAGetLastError());
        ::closesocket(s);
        return;
    }
    // accept then returns at once, which lets Accept keep its own deadline.
    u_long on = 1;
    ::ioctlsocket(s, FIONBIO, &on);
    // Stored only after every step that can end the constructor early, so listening() is true just
    // for a socket that listens.
    listener_ = s;
}

LoopbackListener::~LoopbackListener() {
    if (peer_ != kNone) {
        ::closesocket(peer_);
    }
    if (listener_ != kNone) {
        ::closesocket(listener_);
    }
}

bool LoopbackListener::Accept() {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (std::chrono::steady_clock::now() < deadline) {
        const SOCKET s = ::accept(listener_, nullptr, nullptr);
        if (s != INVALID_SOCKET) {
            u_long on = 1;
            ::ioctlsocket(s, FIONBIO, &on);
            peer_ = s;
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    error_ = "no connection within 5 s";
    return false;
}

std::size_t LoopbackListener::Read(std::size_t bytes) {
    std::vector<char> buffer(65536);
    std::size_t got = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (got < bytes && std::chrono::steady_clock::now() < deadline) {
        // Takes whatever is waiting, so the total can pass the request: asked for 10 with 100
        // waiting, Read returns 100.
        const int n = ::recv(peer_, buffer.data(), static_cast<int>(buffer.size()), 0);
        if (n > 0) {
            got += static_cast<std::size_t>(n);
        } else if (n == 0) {
            // Zero means that the other side has closed its end, and nothing more will come.
            break;
        } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }
    return got;
}

void LoopbackListener::Reset() {
    // Linger on with a time of zero makes closesocket send a reset instead of the normal close.
    const linger hard{1, 0};
    ::setsockopt(peer_, SOL_SOCKET, SO_LINGER, reinterpret_cast<const char*>(&hard), sizeof hard);
    ::closesocket(peer_);
    // Keeps the destructor from closing the same socket again.
    peer_ = kNone;
}

}  // namespace kivo::test
