// The sockets of the fake platform: each socket the network link makes, with
// where it connected, what it sent, and what the printer on the other side is
// scripted to do (take a send in part or refuse it, answer, close or reset,
// leave bytes unacknowledged).
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "platform/win_types.h"
#include "platform/winsock.h"

namespace kivo::test {

// One socket the controller made.
struct FakeSocket {
    win::SOCKET handle = 0;
    bool created = false;
    bool closed = false;
    long events = 0;
    std::string address;  // where Connect aimed
    int port = 0;
    std::vector<std::uint8_t> sent;
    // One entry per send attempt: -1 refuses (SOCKET_ERROR with send_error),
    // k >= 0 takes at most k bytes. When used up, every attempt takes all.
    std::deque<int> send_results;
    int send_error = win::WSAENOTCONN;
    // What recv returns, chunk by chunk; when none is left, recv reports
    // WSAEWOULDBLOCK, or 0 once peer_closed is set.
    std::deque<std::vector<std::uint8_t>> replies;
    bool peer_closed = false;
    // When no reply is left and this is not 0, recv fails with it (a reset
    // connection), before peer_closed is looked at.
    int recv_error = 0;
    std::function<void(FakeSocket&, const std::uint8_t*, std::size_t)> on_send;
    // What GetSendBacklog answers, one entry per call; the last one stays.
    // None: the printer has acknowledged everything. An entry with an error
    // fails the call with it (a reset connection) and still reports the bytes.
    struct Backlog {
        win::DWORD unacknowledged = 0;
        int error = 0;
    };
    std::deque<Backlog> backlog;
};

}  // namespace kivo::test
