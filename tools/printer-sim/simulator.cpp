#include "tools/printer-sim/simulator.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/signalfd.h>
#include <sys/socket.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <iostream>

#include "platform/posix/unique_fd.h"

namespace kivo::sim {
namespace {

using win::posix::UniqueFd;

// A frame that stops arriving for this long is given up, so that the next
// upload on the same line starts from a clean state.
constexpr std::uint64_t kIdleResetMs = 1500;
// A stalled line or connection is hung up after this long (or when the tool
// closes it first), so that later uploads find the printer working again.
constexpr std::uint64_t kStallHoldMs = 8000;

std::uint64_t NowMs() {
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<std::uint64_t>(now.tv_sec) * 1000u +
           static_cast<std::uint64_t>(now.tv_nsec) / 1000000u;
}

void SetNonBlocking(int fd) {
    const int fl = ::fcntl(fd, F_GETFL);
    ::fcntl(fd, F_SETFL, fl | O_NONBLOCK);
}

const char* LinkName(SimLink link) {
    switch (link) {
    case SimLink::Serial: return "serial";
    case SimLink::Parallel: return "parallel";
    case SimLink::Usb: return "usb";
    case SimLink::Network: return "network";
    }
    return "?";
}

}  // namespace

struct Simulator::Endpoint {
    enum class Kind { Listener, Connection, Line };
    Kind kind = Kind::Connection;
    SimLink link = SimLink::Network;
    UniqueFd fd;
    UniqueFd slave_keeper;  // a line keeps its slave open so the master never sees a hang-up
    std::string path;       // the line's symlink, or the listener's address
    std::unique_ptr<PrinterSession> session;
    std::vector<std::uint8_t> outbound;
    std::uint64_t received = 0;       // bytes since the connection (or line session) began
    std::uint64_t last_byte_ms = 0;
    bool stalled = false;
    std::uint64_t stalled_ms = 0;
    // Pacing of a serial line: bytes that may be read now.
    double tokens = 0;
    std::uint64_t tokens_ms = 0;
    // A listener with a connection waiting out the accept delay.
    std::uint64_t accept_at_ms = 0;
    bool closed = false;
};

Simulator::Simulator(SimOptions options) : options_(std::move(options)), store_(options_.store) {}

Simulator::~Simulator() {
    for (auto& e : endpoints_) {
        if (e->kind == Endpoint::Kind::Line) {
            ::unlink(e->path.c_str());
        }
    }
    if (signal_fd_ >= 0) {
        ::close(signal_fd_);
    }
}

bool Simulator::OpenLine(Endpoint& line) {
    UniqueFd master(::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC));
    if (!master.IsValid() || ::grantpt(master.Get()) != 0 || ::unlockpt(master.Get()) != 0) {
        std::cerr << "printer-sim: cannot make a pseudo-terminal: " << std::strerror(errno) << "\n";
        return false;
    }
    char name[128];
    if (::ptsname_r(master.Get(), name, sizeof name) != 0) {
        return false;
    }
    UniqueFd keeper(::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC));
    if (keeper.IsValid()) {
        termios t{};
        ::tcgetattr(keeper.Get(), &t);
        ::cfmakeraw(&t);
        ::tcsetattr(keeper.Get(), TCSANOW, &t);
    }
    // Point the path at the new slave in one step.
    const std::string temp = line.path + ".new";
    ::unlink(temp.c_str());
    if (::symlink(name, temp.c_str()) != 0 || ::rename(temp.c_str(), line.path.c_str()) != 0) {
        std::cerr << "printer-sim: cannot link " << line.path << " to " << name << ": "
                  << std::strerror(errno) << "\n";
        return false;
    }
    SetNonBlocking(master.Get());
    line.fd = std::move(master);
    line.slave_keeper = std::move(keeper);
    line.session = std::make_unique<PrinterSession>(options_.behaviour, line.link);
    line.received = 0;
    line.stalled = false;
    line.outbound.clear();
    line.tokens = 0;
    line.tokens_ms = NowMs();
    return true;
}

bool Simulator::Start() {
    sigset_t mask;
    sigemptyset(&mask);
    sigaddset(&mask, SIGINT);
    sigaddset(&mask, SIGTERM);
    ::sigprocmask(SIG_BLOCK, &mask, nullptr);
    signal_fd_ = ::signalfd(-1, &mask, SFD_CLOEXEC | SFD_NONBLOCK);
    ::signal(SIGPIPE, SIG_IGN);

    for (const std::string& address : options_.tcp_addresses) {
        auto e = std::make_unique<Endpoint>();
        e->kind = Endpoint::Kind::Listener;
        e->path = address;
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(static_cast<std::uint16_t>(options_.tcp_port));
        if (::inet_pton(AF_INET, address.c_str(), &addr.sin_addr) != 1) {
            std::cerr << "printer-sim: '" << address << "' is not an IPv4 address\n";
            return false;
        }
        e->fd = UniqueFd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
        const int on = 1;
        ::setsockopt(e->fd.Get(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        if (options_.faults.stall) {
            // A small window, so that a printer that stops reading shows
            // soon instead of after megabytes of kernel buffers.
            const int small = 4096;
            ::setsockopt(e->fd.Get(), SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
        }
        // Bound to the one address given, never to all of them.
        if (::bind(e->fd.Get(), reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0 ||
            ::listen(e->fd.Get(), 8) != 0) {
            std::cerr << "printer-sim: cannot listen on " << address << ":" << options_.tcp_port
                      << ": " << std::strerror(errno) << "\n";
            return false;
        }
        endpoints_.push_back(std::move(e));
    }
    auto add_lines = [&](const std::vector<std::string>& paths, SimLink link) {
        for (const std::string& path : paths) {
            auto e = std::make_unique<Endpoint>();
            e->kind = Endpoint::Kind::Line;
            e->link = link;
            e->path = path;
            if (!OpenLine(*e)) {
                return false;
            }
            endpoints_.push_back(std::move(e));
        }
        return true;
    };
    return add_lines(options_.serial_paths, SimLink::Serial) &&
           add_lines(options_.parallel_paths, SimLink::Parallel);
}

void Simulator::EndConnection(Endpoint& e, const char* why) {
    if (e.session && e.session->InFrame()) {
        store_.NoteIncomplete(0, 0, static_cast<std::size_t>(e.received), LinkName(e.link));
    }
    (void)why;
    if (e.kind == Endpoint::Kind::Connection) {
        e.fd.Reset();
        e.closed = true;
        return;
    }
    // A line that was hung up comes back as a fresh pseudo-terminal.
    e.fd.Reset();
    e.slave_keeper.Reset();
    if (!OpenLine(e)) {
        e.closed = true;
    }
}

void Simulator::TakeFrames(Endpoint& e) {
    for (const ReceivedFrame& frame : e.session->TakeFrames()) {
        store_.Store(frame, LinkName(e.link));
        std::cout << "printer-sim: " << LinkName(e.link) << " frame kind " << frame.kind << ", "
                  << frame.payload.size() << " bytes, header " << (frame.header_ok ? "ok" : "BAD")
                  << ", checksum " << (frame.checksum_ok ? "ok" : "BAD") << std::endl;
        if (options_.once) {
            done_ = true;
        }
    }
}

void Simulator::Flush(Endpoint& e) {
    while (!e.outbound.empty() && e.fd.IsValid()) {
        const ssize_t n = ::write(e.fd.Get(), e.outbound.data(), e.outbound.size());
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            if (errno != EAGAIN) {
                e.outbound.clear();
            }
            return;
        }
        e.outbound.erase(e.outbound.begin(), e.outbound.begin() + n);
    }
}

void Simulator::ServeReadable(Endpoint& e) {
    std::uint8_t buffer[16384];
    std::size_t want = sizeof buffer;
    if (e.kind == Endpoint::Kind::Line && e.link == SimLink::Serial && options_.baud > 0) {
        // Paced to the line: 10 bits per byte.
        const std::uint64_t now = NowMs();
        e.tokens = std::min(e.tokens + static_cast<double>(now - e.tokens_ms) * options_.baud / 10000.0,
                            static_cast<double>(options_.baud) / 100.0 + 1);
        e.tokens_ms = now;
        want = std::min<std::size_t>(want, static_cast<std::size_t>(e.tokens));
        if (want == 0) {
            return;
        }
    }
    if (options_.faults.cut_after > 0) {
        want = static_cast<std::size_t>(
            std::min<std::uint64_t>(want, options_.faults.cut_after - e.received));
        if (want == 0) {
            EndConnection(e, "cut");
            return;
        }
    }
    const ssize_t n = ::read(e.fd.Get(), buffer, want);
    if (n < 0) {
        if (errno == EAGAIN || errno == EINTR) {
            return;
        }
        if (e.kind == Endpoint::Kind::Connection) {
            EndConnection(e, "read error");
        }
        return;
    }
    if (n == 0) {
        EndConnection(e, "closed");
        return;
    }
    if (e.kind == Endpoint::Kind::Line && options_.baud > 0) {
        e.tokens -= static_cast<double>(n);
    }
    if (e.kind == Endpoint::Kind::Connection) {
        // Acknowledge at once, as a printer's small TCP stack does, instead
        // of holding acknowledgements back for up to 40 ms.
        const int on = 1;
        ::setsockopt(e.fd.Get(), IPPROTO_TCP, TCP_QUICKACK, &on, sizeof on);
    }
    e.received += static_cast<std::uint64_t>(n);
    e.last_byte_ms = NowMs();
    std::vector<std::uint8_t> reply;
    e.session->Feed(buffer, static_cast<std::size_t>(n), reply);
    e.outbound.insert(e.outbound.end(), reply.begin(), reply.end());
    Flush(e);
    TakeFrames(e);
    if (options_.faults.stall && e.session->InFrame() && !e.stalled) {
        e.stalled = true;  // stop reading: the tool's writes back up
        e.stalled_ms = NowMs();
    }
    if (options_.faults.cut_after > 0 && e.received >= options_.faults.cut_after) {
        EndConnection(e, "cut");
    }
}

int Simulator::NextTimeoutMs() const {
    std::uint64_t next = NowMs() + 200;
    for (const auto& e : endpoints_) {
        if (e->accept_at_ms != 0) {
            next = std::min(next, e->accept_at_ms);
        }
    }
    const std::uint64_t now = NowMs();
    return next > now ? static_cast<int>(next - now) : 0;
}

void Simulator::OnTimers() {
    const std::uint64_t now = NowMs();
    std::vector<std::unique_ptr<Endpoint>> accepted;
    for (auto& e : endpoints_) {
        if (e->kind == Endpoint::Kind::Listener && e->accept_at_ms != 0 && now >= e->accept_at_ms) {
            e->accept_at_ms = 0;
            for (;;) {
                UniqueFd fd(::accept4(e->fd.Get(), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK));
                if (!fd.IsValid()) {
                    break;
                }
                auto c = std::make_unique<Endpoint>();
                c->kind = Endpoint::Kind::Connection;
                c->link = SimLink::Network;
                c->fd = std::move(fd);
                c->session = std::make_unique<PrinterSession>(options_.behaviour, SimLink::Network);
                accepted.push_back(std::move(c));
            }
        }
        // A frame that stopped arriving is given up (not on a stalled line,
        // which stopped reading on purpose).
        if (e->kind != Endpoint::Kind::Listener && e->session && e->session->InFrame() &&
            !e->stalled && e->last_byte_ms != 0 && now - e->last_byte_ms > kIdleResetMs) {
            store_.NoteIncomplete(0, 0, static_cast<std::size_t>(e->received), LinkName(e->link));
            e->session = std::make_unique<PrinterSession>(options_.behaviour, e->link);
            e->received = 0;
        }
        // A stall ends after a while, on a line and on a connection alike: a
        // tool that gave up may never be heard closing (its goodbye waits
        // behind the bytes this side no longer reads).
        if (e->kind != Endpoint::Kind::Listener && e->stalled && now - e->stalled_ms > kStallHoldMs) {
            EndConnection(*e, "stall over");
            continue;
        }
        if (e->kind == Endpoint::Kind::Line && e->session && !e->session->InFrame() &&
            e->last_byte_ms != 0 && now - e->last_byte_ms > kIdleResetMs) {
            e->received = 0;  // a new upload counts its bytes afresh
            e->last_byte_ms = 0;
            e->stalled = false;
        }
    }
    for (auto& c : accepted) {
        endpoints_.push_back(std::move(c));
    }
    endpoints_.erase(std::remove_if(endpoints_.begin(), endpoints_.end(),
                                    [](const auto& e) { return e->closed; }),
                     endpoints_.end());
}

int Simulator::Run() {
    for (const auto& e : endpoints_) {
        if (e->kind == Endpoint::Kind::Listener) {
            std::cout << "printer-sim: listening on " << e->path << ":" << options_.tcp_port << std::endl;
        } else {
            std::cout << "printer-sim: " << LinkName(e->link) << " line at " << e->path << std::endl;
        }
    }
    while (!done_) {
        std::vector<pollfd> fds;
        std::vector<Endpoint*> owners;
        fds.push_back({signal_fd_, POLLIN, 0});
        owners.push_back(nullptr);
        for (auto& e : endpoints_) {
            if (!e->fd.IsValid() || e->closed) {
                continue;
            }
            short events = 0;
            if (e->kind == Endpoint::Kind::Listener) {
                events = e->accept_at_ms == 0 ? POLLIN : 0;
            } else if (!e->stalled) {
                events = POLLIN;
            } else if (e->kind == Endpoint::Kind::Connection) {
                events = POLLRDHUP;  // only to see the tool give up
            }
            if (!e->outbound.empty()) {
                events = static_cast<short>(events | POLLOUT);
            }
            fds.push_back({e->fd.Get(), events, 0});
            owners.push_back(e.get());
        }
        const int ready = ::poll(fds.data(), fds.size(), NextTimeoutMs());
        if (ready < 0 && errno != EINTR) {
            std::cerr << "printer-sim: poll failed: " << std::strerror(errno) << "\n";
            return 1;
        }
        if (fds[0].revents & POLLIN) {
            signalfd_siginfo info{};
            if (::read(signal_fd_, &info, sizeof info) > 0) {
                std::cout << "printer-sim: stopping" << std::endl;
                break;
            }
        }
        for (std::size_t i = 1; i < fds.size(); ++i) {
            Endpoint& e = *owners[i];
            if (fds[i].revents == 0) {
                continue;
            }
            if (e.kind == Endpoint::Kind::Listener) {
                if (fds[i].revents & POLLIN) {
                    e.accept_at_ms = NowMs() + static_cast<std::uint64_t>(options_.faults.accept_delay_ms);
                    if (options_.faults.accept_delay_ms == 0) {
                        e.accept_at_ms = NowMs();
                    }
                }
                continue;
            }
            if (fds[i].revents & POLLOUT) {
                Flush(e);
            }
            if (e.stalled) {
                if (fds[i].revents & (POLLRDHUP | POLLHUP | POLLERR)) {
                    EndConnection(e, "given up");
                }
                continue;
            }
            if (fds[i].revents & (POLLIN | POLLHUP | POLLERR)) {
                ServeReadable(e);
            }
        }
        OnTimers();
    }
    return 0;
}

}  // namespace kivo::sim
