#include "tools/printer-sim/simulator.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/signalfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <iostream>
#include <string_view>

#include "platform/posix/unique_fd.h"
#include "settings/display_text.h"
#include "tools/printer-sim/line_pacer.h"
#include "tools/printer-sim/served_device.h"

namespace kivo::sim {
namespace {

using win::posix::UniqueFd;

// A frame that stops arriving for this long is given up, so that the next
// upload on the same line starts from a clean state.
constexpr std::uint64_t kIdleResetMs = 1500;
// A stalled line or connection is hung up after this long (or when the tool
// closes it first), so that later uploads find the printer working again.
constexpr std::uint64_t kStallHoldMs = 8000;
// A printer that drops a connection in a frame closes its sending half
// first and resets the connection this long afterwards.
constexpr std::uint64_t kResetAfterFinMs = 200;
// A device that was hung up, or whose read failed (a USB gadget taken off
// its controller), is opened again at this interval until it is back.
constexpr std::uint64_t kDeviceReopenMs = 200;

std::uint64_t NowMs() {
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<std::uint64_t>(now.tv_sec) * 1000u +
           static_cast<std::uint64_t>(now.tv_nsec) / 1000000u;
}

std::uint64_t NowUs() {
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<std::uint64_t>(now.tv_sec) * 1000000u +
           static_cast<std::uint64_t>(now.tv_nsec) / 1000u;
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

SimLink LinkOfDevice(DeviceLink asked, bool terminal) {
    switch (asked) {
    case DeviceLink::Serial: return SimLink::Serial;
    case DeviceLink::Parallel: return SimLink::Parallel;
    case DeviceLink::Usb: return SimLink::Usb;
    case DeviceLink::Auto: break;
    }
    return terminal ? SimLink::Serial : SimLink::Usb;
}

// What is at a path, for a message: "a regular file", "a symbolic link to
// /x", ...
std::string WhatIsAt(const std::string& path, const struct stat& st) {
    if (S_ISREG(st.st_mode)) return "a regular file";
    if (S_ISDIR(st.st_mode)) return "a folder";
    if (S_ISLNK(st.st_mode)) {
        char target[4096];
        const ssize_t n = ::readlink(path.c_str(), target, sizeof target - 1);
        return n < 0 ? "a symbolic link" : "a symbolic link to " + std::string(target, static_cast<std::size_t>(n));
    }
    if (S_ISCHR(st.st_mode)) return "a character device";
    if (S_ISBLK(st.st_mode)) return "a block device";
    if (S_ISFIFO(st.st_mode)) return "a named pipe";
    if (S_ISSOCK(st.st_mode)) return "a socket";
    return "something";
}

// Whether `path` is still the symbolic link printer-sim made to `target`.
bool IsOwnLink(const std::string& path, const std::string& target) {
    if (target.empty()) return false;
    struct stat st{};
    if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return false;
    char now[4096];
    const ssize_t n = ::readlink(path.c_str(), now, sizeof now);
    return n >= 0 && std::string_view(now, static_cast<std::size_t>(n)) == target;
}

// Points `path` at the pseudo-terminal `target`. The first time (`previous`
// empty) the link is made where nothing is, and nothing is ever replaced.
// Later (a line hung up comes back on a new pseudo-terminal) the new link
// takes the place of the old one in one step, and only while the old one is
// still printer-sim's link to `previous`. `option` names the path's option in
// messages.
bool PlaceLink(const std::string& path, const std::string& previous, const std::string& target,
               const char* option) {
    if (previous.empty()) {
        if (::symlink(target.c_str(), path.c_str()) == 0) return true;
        const int error = errno;
        struct stat st{};
        if (error == EEXIST && ::lstat(path.c_str(), &st) == 0) {
            std::cerr << "printer-sim: " << option << " " << DisplayText(path) << ": " << DisplayText(WhatIsAt(path, st))
                      << " is there already; printer-sim makes its line's link only where nothing is, "
                         "and replaces nothing: give a path that does not exist\n";
        } else {
            std::cerr << "printer-sim: " << option << " " << DisplayText(path) << ": cannot link it to " << target << ": "
                      << std::strerror(error) << "\n";
        }
        return false;
    }
    // The new link under a name of its own beside the path, then swapped
    // with what is at the path; what comes out must be the old link.
    const std::string temp = path + ".printer-sim-" + std::to_string(::getpid());
    if (::symlink(target.c_str(), temp.c_str()) != 0) {
        std::cerr << "printer-sim: " << option << " " << DisplayText(path) << ": cannot link " << DisplayText(temp) << " to " << target
                  << ": " << std::strerror(errno) << "; the line is closed\n";
        return false;
    }
    if (::renameat2(AT_FDCWD, temp.c_str(), AT_FDCWD, path.c_str(), RENAME_EXCHANGE) != 0) {
        const int error = errno;
        ::unlink(temp.c_str());
        std::cerr << "printer-sim: " << option << " " << DisplayText(path) << ": cannot point it at " << target << ": "
                  << (error == ENOENT ? std::string("its link was removed") : std::strerror(error))
                  << "; the line is closed\n";
        return false;
    }
    if (!IsOwnLink(temp, previous)) {
        // Someone else's: put back and left alone.
        ::renameat2(AT_FDCWD, temp.c_str(), AT_FDCWD, path.c_str(), RENAME_EXCHANGE);
        ::unlink(temp.c_str());
        std::cerr << "printer-sim: " << option << " " << path
                  << ": no longer printer-sim's link, left as it is; the line is closed\n";
        return false;
    }
    ::unlink(temp.c_str());
    return true;
}

}  // namespace

struct Simulator::Endpoint {
    enum class Kind { Listener, Connection, Line, Device };
    Kind kind = Kind::Connection;
    SimLink link = SimLink::Network;
    UniqueFd fd;
    UniqueFd slave_keeper;  // a line keeps its slave open so the master never sees a hang-up
    std::string path;       // the line's symlink, the device's path, or the listener's (a connection's) address
    std::string link_target;  // the pseudo-terminal the line's symlink was made to; empty: none made
    std::unique_ptr<PrinterSession> session;
    std::vector<std::uint8_t> outbound;
    std::uint64_t received = 0;       // bytes since the connection (or line session) began
    std::uint64_t last_byte_ms = 0;
    std::uint64_t last_byte_us = 0;   // when the last byte was read (monotonic clock)
    bool stalled = false;
    std::uint64_t stalled_ms = 0;
    // The frame's stall or reset (--stall-at, --reset-at) has happened.
    bool mark_done = false;
    std::uint64_t paused_until_ms = 0;  // not reading until then (--stall-at); 0: reading
    std::uint64_t reset_at_ms = 0;      // half-closed, reset then (--reset-at); 0: no reset due
    // A device served as it is, the link its --device value asked for, and
    // when it is opened again after it was given up (0: not due).
    ServedDevice device;
    DeviceLink device_link = DeviceLink::Auto;
    std::uint64_t reopen_at_ms = 0;
    // Its failure was told: quiet until it is read from again; and that it
    // was opened again was told once.
    bool failure_reported = false;
    bool back_reported = false;
    bool status_refusal_reported = false;  // its refusal of a port status was told
    // The frame's port status (--status-at) has been set, and is not yet
    // put back to ready.
    bool status_mark_done = false;
    bool status_set = false;
    // Pacing of a serial line.
    LinePacer pacer{0};
    // A listener with a connection waiting out the accept delay.
    std::uint64_t accept_at_ms = 0;
    bool closed = false;

    // The descriptor read and written: the device's for a device.
    int Handle() const { return kind == Kind::Device ? device.fd() : fd.Get(); }
    bool IsOpen() const { return kind == Kind::Device ? device.IsOpen() : fd.IsValid(); }
};

Simulator::Simulator(SimOptions options) : options_(std::move(options)), store_(options_.store) {}

Simulator::~Simulator() {
    // Only the links printer-sim made, as they still are: whatever took a
    // link's place in the meantime is someone else's.
    for (auto& e : endpoints_) {
        if (e->kind == Endpoint::Kind::Line && IsOwnLink(e->path, e->link_target)) {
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
    const char* option = line.link == SimLink::Serial ? "--serial" : "--parallel";
    if (!PlaceLink(line.path, line.link_target, name, option)) {
        return false;
    }
    line.link_target = name;
    SetNonBlocking(master.Get());
    line.fd = std::move(master);
    line.slave_keeper = std::move(keeper);
    line.session = std::make_unique<PrinterSession>(options_.behaviour, line.link);
    line.received = 0;
    line.stalled = false;
    line.mark_done = false;
    line.paused_until_ms = 0;
    line.reset_at_ms = 0;
    line.outbound.clear();
    line.pacer = LinePacer(line.link == SimLink::Serial ? options_.baud : 0);
    return true;
}

bool Simulator::OpenDevice(Endpoint& device, std::string& error) {
    if (!device.device.Open(device.path, device.device_link == DeviceLink::Serial ||
                                             device.device_link == DeviceLink::Parallel,
                            options_.baud, error)) {
        return false;
    }
    device.link = LinkOfDevice(device.device_link, device.device.is_terminal());
    device.session = std::make_unique<PrinterSession>(options_.behaviour, device.link);
    device.received = 0;
    device.last_byte_ms = 0;
    device.stalled = false;
    device.mark_done = false;
    device.status_mark_done = false;
    device.status_set = false;
    device.paused_until_ms = 0;
    device.reset_at_ms = 0;
    device.reopen_at_ms = 0;
    device.outbound.clear();
    device.pacer = LinePacer(device.link == SimLink::Serial ? options_.baud : 0);
    if (device.link == SimLink::Usb) {
        SetPortStatus(device, ReadyPortStatus());
    }
    return true;
}

void Simulator::SetPortStatus(Endpoint& device, std::uint8_t status) {
    if (!device.device.SetPortStatus(status) && !device.status_refusal_reported) {
        device.status_refusal_reported = true;
        std::cerr << "printer-sim: cannot set the printer status on " << DisplayText(device.path) << ": "
                  << std::strerror(errno) << "\n";
    }
}

void Simulator::CloseDevice(Endpoint& device, const std::string& failure) {
    if (failure.empty()) {
        device.device.HangUp();
    } else {
        device.device.Close();
        if (!device.failure_reported) {
            device.failure_reported = true;
            std::cerr << "printer-sim: " << LinkName(device.link) << " device " << DisplayText(device.path) << ": "
                      << failure << "; opening it again every " << kDeviceReopenMs << " ms\n";
        }
    }
    device.session = std::make_unique<PrinterSession>(options_.behaviour, device.link);
    device.stalled = false;
    device.status_set = false;
    device.paused_until_ms = 0;
    device.reset_at_ms = 0;
    device.outbound.clear();
    device.reopen_at_ms = NowMs() + kDeviceReopenMs;
}

void Simulator::ReopenDevice(Endpoint& device) {
    if (std::string error; !OpenDevice(device, error)) {
        if (!device.failure_reported) {
            device.failure_reported = true;
            std::cerr << "printer-sim: " << LinkName(device.link) << " device " << DisplayText(device.path) << ": "
                      << DisplayText(error) << "; opening it again every " << kDeviceReopenMs << " ms\n";
        }
        device.reopen_at_ms = NowMs() + kDeviceReopenMs;
        return;
    }
    if (device.failure_reported && !device.back_reported) {
        device.back_reported = true;
        std::cout << "printer-sim: " << LinkName(device.link) << " device " << DisplayText(device.path)
                  << " is served again" << std::endl;
    }
}

int Simulator::Start() {
    if (std::string error; !store_.Open(&error)) {
        std::cerr << "printer-sim: cannot keep frames: " << DisplayText(error) << "\n";
        return 1;
    }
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
            std::cerr << "printer-sim: '" << DisplayText(address) << "' is not an IPv4 address\n";
            return 1;
        }
        e->fd = UniqueFd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
        const int on = 1;
        ::setsockopt(e->fd.Get(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        // A small window, so that a printer that stops reading shows soon
        // instead of after megabytes of kernel buffers. Set before listen(),
        // so that every connection taken has it from its first segment.
        const int window = options_.rcvbuf > 0 ? options_.rcvbuf : options_.faults.stall ? 4096 : 0;
        if (window > 0) {
            ::setsockopt(e->fd.Get(), SOL_SOCKET, SO_RCVBUF, &window, sizeof window);
        }
        // Bound to the one address given, never to all of them.
        if (::bind(e->fd.Get(), reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0 ||
            ::listen(e->fd.Get(), 8) != 0) {
            std::cerr << "printer-sim: cannot listen on " << DisplayText(address) << ":" << options_.tcp_port
                      << ": " << std::strerror(errno) << "\n";
            return 1;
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
    if (!add_lines(options_.serial_paths, SimLink::Serial) ||
        !add_lines(options_.parallel_paths, SimLink::Parallel)) {
        return 1;
    }
    bool usb_device = false;
    for (const DeviceArgument& device : options_.devices) {
        auto e = std::make_unique<Endpoint>();
        e->kind = Endpoint::Kind::Device;
        e->device_link = device.link;
        e->path = device.path;
        if (std::string error; !OpenDevice(*e, error)) {
            std::cerr << "printer-sim: --device " << DisplayText(device.path) << ": " << DisplayText(error) << "\n";
            return 1;
        }
        usb_device = usb_device || e->link == SimLink::Usb;
        endpoints_.push_back(std::move(e));
    }
    if (options_.faults.status_at_left > 0 && !usb_device) {
        std::cerr << "printer-sim: --status-at sets the port status of a USB printer gadget, and no USB "
                     "device is served: give one with --device (a gadget's /dev/g_printerN, or usb:PATH)\n";
        return 64;
    }
    return 0;
}

void Simulator::EndConnection(Endpoint& e, const char* why) {
    if (e.session && e.session->InFrame()) {
        store_.NoteIncomplete(0, 0, static_cast<std::size_t>(e.received), LinkName(e.link));
    }
    (void)why;
    if (e.kind == Endpoint::Kind::Device) {
        CloseDevice(e, {});  // hung up, and opened again in a while
        return;
    }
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

void Simulator::ResetConnection(Endpoint& e) {
    // Closed at once, with bytes unread: the tool gets a reset, not an orderly end.
    const linger abort{1, 0};
    ::setsockopt(e.fd.Get(), SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
    std::cout << "printer-sim: network connection reset" << std::endl;
    EndConnection(e, "reset");
}

void Simulator::CheckStatusMark(Endpoint& e) {
    const std::uint64_t mark = StatusMarkOf(e);
    if (mark == 0 || e.status_mark_done || !e.session->InFrame() || e.session->BytesLeftInFrame() > mark) {
        return;
    }
    e.status_mark_done = true;
    e.status_set = true;
    SetPortStatus(e, PortStatusOf(options_.faults.status_at_state));
    std::cout << "printer-sim: usb port status " << PrinterStateName(options_.faults.status_at_state) << " with "
              << e.session->BytesLeftInFrame() << " bytes of the frame to come" << std::endl;
}

std::uint64_t Simulator::StatusMarkOf(const Endpoint& e) const {
    return e.kind == Endpoint::Kind::Device && e.link == SimLink::Usb ? options_.faults.status_at_left : 0;
}

void Simulator::EndStatus(Endpoint& e) {
    if (!e.status_set) {
        return;
    }
    e.status_set = false;
    SetPortStatus(e, ReadyPortStatus());
    std::cout << "printer-sim: usb port status ready" << std::endl;
}

void Simulator::DeviceFailed(Endpoint& e, const std::string& failure) {
    if (e.session && e.session->InFrame()) {
        store_.NoteIncomplete(0, 0, static_cast<std::size_t>(e.received), LinkName(e.link));
    }
    CloseDevice(e, failure);
}

void Simulator::CheckFrameMark(Endpoint& e) {
    const Faults& f = options_.faults;
    const std::uint64_t mark = f.stall_at_left > 0 ? f.stall_at_left : f.reset_at_left;
    if (mark == 0 || e.mark_done || !e.session->InFrame() || e.session->BytesLeftInFrame() > mark) {
        return;
    }
    e.mark_done = true;
    const std::uint64_t left = e.session->BytesLeftInFrame();
    if (f.stall_at_left > 0) {
        e.paused_until_ms = NowMs() + static_cast<std::uint64_t>(f.stall_at_ms);
        std::cout << "printer-sim: " << LinkName(e.link) << " stops reading with " << left
                  << " bytes of the frame to come, for " << f.stall_at_ms << " ms" << std::endl;
        return;
    }
    if (e.kind == Endpoint::Kind::Connection) {
        ::shutdown(e.fd.Get(), SHUT_WR);
        e.reset_at_ms = NowMs() + kResetAfterFinMs;
        std::cout << "printer-sim: network connection closed for sending with " << left
                  << " bytes of the frame to come" << std::endl;
        return;
    }
    std::cout << "printer-sim: " << LinkName(e.link) << " line hung up with " << left
              << " bytes of the frame to come" << std::endl;
    EndConnection(e, "hung up");
}

void Simulator::TakeFrames(Endpoint& e) {
    for (const ReceivedFrame& frame : e.session->TakeFrames()) {
        store_.Store(frame, LinkName(e.link), e.kind == Endpoint::Kind::Connection ? e.path : std::string(),
                     e.last_byte_us);
        EndStatus(e);
        std::cout << "printer-sim: " << LinkName(e.link) << " frame kind " << frame.kind << ", "
                  << frame.payload.size() << " bytes, header " << (frame.header_ok ? "ok" : "BAD")
                  << ", checksum " << (frame.checksum_ok ? "ok" : "BAD") << std::endl;
        if (options_.once) {
            done_ = true;
        }
    }
}

void Simulator::Flush(Endpoint& e) {
    while (!e.outbound.empty() && e.IsOpen()) {
        const ssize_t n = ::write(e.Handle(), e.outbound.data(), e.outbound.size());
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
    const LinePacer::Time now = LinePacer::Clock::now();
    if (e.pacer.paced()) {
        // Only what the line's schedule has brought by now.
        want = std::min(want, e.pacer.Allowed(now));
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
    if (!e.session->InFrame()) {
        // Each frame has its own stall or reset, and its own status.
        e.mark_done = false;
        e.status_mark_done = false;
    }
    const struct {
        std::uint64_t mark;
        bool done;
    } marks[] = {
        {options_.faults.stall_at_left > 0 ? options_.faults.stall_at_left : options_.faults.reset_at_left,
         e.mark_done},
        {StatusMarkOf(e), e.status_mark_done},
    };
    for (const auto& m : marks) {
        if (m.mark == 0 || m.done) {
            continue;
        }
        if (!e.session->InFrame()) {
            // Requests and headers a byte at a time, so that the frame's
            // length is known before any byte of its payload is read.
            want = 1;
        } else if (e.session->BytesLeftInFrame() > m.mark) {
            want = static_cast<std::size_t>(
                std::min<std::uint64_t>(want, e.session->BytesLeftInFrame() - m.mark));
        }
    }
    const ssize_t n = ::read(e.Handle(), buffer, want);
    if (n < 0) {
        if (errno == EAGAIN || errno == EINTR) {
            e.pacer.Took(0, now, errno == EAGAIN);
            return;
        }
        if (e.kind == Endpoint::Kind::Connection) {
            EndConnection(e, "read error");
        } else if (e.kind == Endpoint::Kind::Device) {
            DeviceFailed(e, std::string("read failed: ") + std::strerror(errno));
        }
        return;
    }
    if (n == 0) {
        if (e.kind == Endpoint::Kind::Device) {
            DeviceFailed(e, "the line was hung up");
            return;
        }
        EndConnection(e, "closed");
        return;
    }
    e.pacer.Took(static_cast<std::size_t>(n), now, static_cast<std::size_t>(n) < want);
    e.failure_reported = false;  // working again: a new failure is told
    e.back_reported = false;
    if (e.kind == Endpoint::Kind::Connection) {
        // Acknowledge at once, as a printer's small TCP stack does, instead
        // of holding acknowledgements back for up to 40 ms.
        const int on = 1;
        ::setsockopt(e.fd.Get(), IPPROTO_TCP, TCP_QUICKACK, &on, sizeof on);
    }
    e.received += static_cast<std::uint64_t>(n);
    e.last_byte_ms = NowMs();
    e.last_byte_us = NowUs();
    std::vector<std::uint8_t> reply;
    // The answer to a frame goes out only now that its last byte was read,
    // and after the frame was stored.
    e.session->Feed(buffer, static_cast<std::size_t>(n), reply);
    TakeFrames(e);
    e.outbound.insert(e.outbound.end(), reply.begin(), reply.end());
    Flush(e);
    if (options_.faults.stall && e.session->InFrame() && !e.stalled) {
        e.stalled = true;  // stop reading: the tool's writes back up
        e.stalled_ms = NowMs();
    }
    if (options_.faults.cut_after > 0 && e.received >= options_.faults.cut_after) {
        EndConnection(e, "cut");
        return;
    }
    CheckStatusMark(e);
    CheckFrameMark(e);
}

int Simulator::NextTimeoutMs(LinePacer::Time pace_now) const {
    const std::uint64_t now = NowMs();
    std::uint64_t next = now + 200;
    for (const auto& e : endpoints_) {
        for (const std::uint64_t at : {e->accept_at_ms, e->paused_until_ms, e->reset_at_ms, e->reopen_at_ms}) {
            if (at != 0) {
                next = std::min(next, at);
            }
        }
    }
    int timeout = next > now ? static_cast<int>(next - now) : 0;
    // A paced line that may read nothing now wakes the loop when its next
    // byte is due, instead of being polled for input it may not take.
    for (const auto& e : endpoints_) {
        if (e->pacer.paced() && e->IsOpen() && !e->closed && !e->stalled && e->paused_until_ms == 0 &&
            e->pacer.Allowed(pace_now) == 0) {
            timeout = std::min(timeout, e->pacer.WaitMs(pace_now));
        }
    }
    return timeout;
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
                c->path = e->path;  // the address the tool reached the printer at
                c->session = std::make_unique<PrinterSession>(options_.behaviour, SimLink::Network);
                accepted.push_back(std::move(c));
            }
        }
        if (e->reset_at_ms != 0 && now >= e->reset_at_ms) {
            ResetConnection(*e);
            continue;
        }
        if (e->kind == Endpoint::Kind::Device && !e->device.IsOpen()) {
            if (e->reopen_at_ms != 0 && now >= e->reopen_at_ms) {
                ReopenDevice(*e);
            }
            continue;
        }
        if (e->paused_until_ms != 0 && now >= e->paused_until_ms) {
            // Reading on; on a serial line the bytes come at the line's pace
            // again from here.
            e->paused_until_ms = 0;
            e->last_byte_ms = now;
            e->pacer.Restart();
            std::cout << "printer-sim: " << LinkName(e->link) << " reads on" << std::endl;
        }
        // A frame that stopped arriving is given up (not where the printer
        // stopped reading on purpose).
        if (e->kind != Endpoint::Kind::Listener && e->session && e->session->InFrame() &&
            !e->stalled && e->paused_until_ms == 0 && e->reset_at_ms == 0 && e->last_byte_ms != 0 &&
            now - e->last_byte_ms > kIdleResetMs) {
            store_.NoteIncomplete(0, 0, static_cast<std::size_t>(e->received), LinkName(e->link));
            EndStatus(*e);
            e->session = std::make_unique<PrinterSession>(options_.behaviour, e->link);
            e->received = 0;
            e->pacer.Restart();
        }
        // A stall ends after a while, on a line and on a connection alike: a
        // tool that gave up may never be heard closing (its goodbye waits
        // behind the bytes this side no longer reads).
        if (e->kind != Endpoint::Kind::Listener && e->stalled && now - e->stalled_ms > kStallHoldMs) {
            EndConnection(*e, "stall over");
            continue;
        }
        if ((e->kind == Endpoint::Kind::Line || e->kind == Endpoint::Kind::Device) && e->session &&
            !e->session->InFrame() &&
            e->last_byte_ms != 0 && now - e->last_byte_ms > kIdleResetMs) {
            e->received = 0;  // a new upload counts its bytes afresh
            e->last_byte_ms = 0;
            e->stalled = false;
            e->pacer.Restart();  // and its schedule on the line begins with its first byte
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
            std::cout << "printer-sim: listening on " << DisplayText(e->path) << ":" << options_.tcp_port << std::endl;
        } else if (e->kind == Endpoint::Kind::Device) {
            std::cout << "printer-sim: " << LinkName(e->link) << " device at " << DisplayText(e->path) << std::endl;
        } else {
            std::cout << "printer-sim: " << LinkName(e->link) << " line at " << DisplayText(e->path) << std::endl;
        }
    }
    while (!done_) {
        // One reading of the clock decides both whether a paced line is
        // polled and how long the poll may sleep: with two, a byte that
        // falls due between them left the line unpolled for the whole
        // 200 ms time-out, and its printer read late.
        const LinePacer::Time pace_now = LinePacer::Clock::now();
        std::vector<pollfd> fds;
        std::vector<Endpoint*> owners;
        fds.push_back({signal_fd_, POLLIN, 0});
        owners.push_back(nullptr);
        for (auto& e : endpoints_) {
            if (!e->IsOpen() || e->closed) {
                continue;
            }
            short events = 0;
            if (e->kind == Endpoint::Kind::Listener) {
                events = e->accept_at_ms == 0 ? POLLIN : 0;
            } else if (e->stalled) {
                if (e->kind == Endpoint::Kind::Connection) {
                    events = POLLRDHUP;  // only to see the tool give up
                }
            } else if (e->paused_until_ms != 0 || e->reset_at_ms != 0) {
                events = 0;  // not reading; a reset by the tool still shows (POLLERR, POLLHUP)
            } else if (e->pacer.paced()) {
                // Asked for input only when the schedule lets a byte in now;
                // otherwise the time-out wakes the loop for the next one.
                events = e->pacer.Allowed(pace_now) > 0 ? POLLIN : 0;
            } else {
                events = POLLIN;
            }
            if (!e->outbound.empty()) {
                events = static_cast<short>(events | POLLOUT);
            }
            if (events == 0 && e->kind == Endpoint::Kind::Line) {
                continue;  // a line never hangs up (its slave is held open)
            }
            fds.push_back({e->Handle(), events, 0});
            owners.push_back(e.get());
        }
        const int ready = ::poll(fds.data(), fds.size(), NextTimeoutMs(pace_now));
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
            if (e.kind == Endpoint::Kind::Device && (fds[i].revents & (POLLHUP | POLLERR | POLLNVAL)) &&
                !(fds[i].revents & POLLIN)) {
                // A read says best what happened (a USB gadget taken off its
                // controller fails it); a device that still reports a
                // hang-up or an error is given up all the same, so that it
                // is never polled again and again.
                if (!e.stalled && e.paused_until_ms == 0 && e.reset_at_ms == 0) {
                    ServeReadable(e);
                }
                if (e.device.IsOpen()) {
                    DeviceFailed(e, fds[i].revents & POLLHUP ? "the line was hung up" : "it reports an error");
                }
                continue;
            }
            if (e.stalled) {
                if (fds[i].revents & (POLLRDHUP | POLLHUP | POLLERR)) {
                    EndConnection(e, "given up");
                }
                continue;
            }
            if (e.reset_at_ms != 0) {
                if (fds[i].revents & (POLLHUP | POLLERR)) {
                    ResetConnection(e);  // the tool closed first: reset now
                }
                continue;
            }
            if (e.paused_until_ms != 0) {
                if (fds[i].revents & (POLLHUP | POLLERR)) {
                    EndConnection(e, "reset by the tool");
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
