#include "tests/support/pseudo_terminal.h"

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>

namespace kivo::test {

PseudoTerminal::PseudoTerminal() {
    master_.Reset(::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC));
    char name[128] = {};
    if (!master_.IsValid() || ::grantpt(master_.Get()) != 0 || ::unlockpt(master_.Get()) != 0 ||
        ::ptsname_r(master_.Get(), name, sizeof name) != 0) {
        master_.Reset();
        return;
    }
    slave_path_ = name;
    const int flags = ::fcntl(master_.Get(), F_GETFL);
    ::fcntl(master_.Get(), F_SETFL, flags | O_NONBLOCK);
}

bool PseudoTerminal::Send(const Bytes& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(master_.Get(), bytes.data() + done, bytes.size() - done);
        if (n > 0) {
            done += static_cast<std::size_t>(n);
        } else if (n < 0 && errno != EAGAIN && errno != EINTR) {
            return false;
        } else {
            pollfd p{master_.Get(), POLLOUT, 0};
            ::poll(&p, 1, 100);
        }
    }
    return true;
}

PseudoTerminal::Bytes PseudoTerminal::Receive(std::size_t n, int timeout_ms) {
    Bytes got;
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    std::uint8_t chunk[4096];
    while (got.size() < n) {
        const ssize_t r = ::read(master_.Get(), chunk, std::min(sizeof chunk, n - got.size()));
        if (r > 0) {
            got.insert(got.end(), chunk, chunk + r);
            continue;
        }
        if (r < 0 && errno != EAGAIN && errno != EINTR) {
            break;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            end - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            break;
        }
        pollfd p{master_.Get(), POLLIN, 0};
        ::poll(&p, 1, static_cast<int>(left.count()));
    }
    return got;
}

termios PseudoTerminal::SlaveSettings() const {
    termios t{};
    ::tcgetattr(master_.Get(), &t);
    return t;
}

bool PseudoTerminal::SetSlaveSettings(const termios& t) {
    return ::tcsetattr(master_.Get(), TCSANOW, &t) == 0;
}

termios PseudoTerminal::ConsoleSettings(const termios& from) {
    termios t = from;
    ::cfsetospeed(&t, B38400);
    ::cfsetispeed(&t, B38400);
    t.c_lflag |= ICANON | ECHO;
    t.c_cflag &= ~static_cast<tcflag_t>(CRTSCTS);
    return t;
}

}  // namespace kivo::test
