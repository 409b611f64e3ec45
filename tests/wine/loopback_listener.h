// The far end of a TCP connection for the socket tests, on the system's own
// sockets: it accepts one connection and then reads, or resets it, when the
// test says so. Standard types only (tests that include it use our API).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace kivo::test {

class LoopbackListener {
public:
    // Listens on address:port with a small receive buffer, so that what it
    // does not read stays unacknowledged on the sender's side.
    LoopbackListener(const std::string& address, std::uint16_t port);
    ~LoopbackListener();
    LoopbackListener(const LoopbackListener&) = delete;
    LoopbackListener& operator=(const LoopbackListener&) = delete;

    bool listening() const { return listener_ != kNone; }
    std::string error() const { return error_; }
    // Waits (up to 5 s) for the connection.
    bool Accept();
    // Reads until `bytes` have come (up to 10 s); returns what came.
    std::size_t Read(std::size_t bytes);
    // Drops the connection with a reset (linger 0), unread bytes and all.
    void Reset();

private:
    static constexpr std::uintptr_t kNone = ~static_cast<std::uintptr_t>(0);
    std::uintptr_t listener_ = kNone;
    std::uintptr_t peer_ = kNone;
    std::string error_;
};

}  // namespace kivo::test
