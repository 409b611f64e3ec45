/*
 * Opens an existing character device, sets a terminal up as a raw line and passes port status to a
 * USB printer gadget. Open works on local copies and fills fd_ and saved_ only once everything has
 * succeeded, so a failed Open leaves the object closed. saved_ is filled for a terminal only, and
 * HangUp and Close go by it when they decide whether there are line settings to touch.
 */
#include "tools/printer-sim/served_device.h"

#include <fcntl.h>
#include <linux/usb/g_printer.h>
#include <sys/ioctl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>

namespace kivo::sim {
namespace {

// The terminal speeds a --baud value may name.
bool SpeedOf(int baud, speed_t& speed) {
    // The B constants are codes, not speeds in bit/s, so each speed needs its pair. 9600 finds
    // B9600; 9601 finds nothing and leaves speed as it was.
    static constexpr struct {
        int baud;
        speed_t speed;
    } kSpeeds[] = {
        {300, B300},         {600, B600},         {1200, B1200},       {1800, B1800},
        {2400, B2400},       {4800, B4800},       {9600, B9600},       {19200, B19200},
        {38400, B38400},     {57600, B57600},     {115200, B115200},   {230400, B230400},
        {460800, B460800},   {500000, B500000},   {576000, B576000},   {921600, B921600},
        {1000000, B1000000}, {1152000, B1152000}, {1500000, B1500000}, {2000000, B2000000},
        {2500000, B2500000}, {3000000, B3000000}, {3500000, B3500000}, {4000000, B4000000},
    };
    for (const auto& s : kSpeeds) {
        if (s.baud == baud) {
            speed = s.speed;
            return true;
        }
    }
    return false;
}

const char* WhatIs(mode_t mode) {
    if (S_ISREG(mode)) return "a regular file";
    if (S_ISDIR(mode)) return "a folder";
    if (S_ISBLK(mode)) return "a block device";
    if (S_ISFIFO(mode)) return "a named pipe";
    if (S_ISSOCK(mode)) return "a socket";
    return "no device";
}

const char* kServesOnly =
    "printer-sim serves only a device that is there already (a terminal, or a USB printer gadget's node), "
    "and makes or replaces nothing at its path";

}  // namespace

std::uint8_t ReadyPortStatus() {
    return PRINTER_SELECTED | PRINTER_NOT_ERROR;
}

std::uint8_t PortStatusOf(PrinterState state) {
    switch (state) {
    case PrinterState::PaperOut: return PRINTER_SELECTED | PRINTER_NOT_ERROR | PRINTER_PAPER_EMPTY;
    case PrinterState::Offline: return PRINTER_NOT_ERROR;
    case PrinterState::Error: return PRINTER_SELECTED;
    }
    return ReadyPortStatus();
}

ServedDevice::~ServedDevice() {
    Close();
}

bool ServedDevice::Open(const std::string& path, bool need_terminal, int baud, std::string& error) {
    Close();
    struct stat st{};
    // stat follows symbolic links, so a link to a device is accepted.
    if (::stat(path.c_str(), &st) != 0) {
        error = errno == ENOENT ? std::string("nothing is there; ") + kServesOnly
                                : std::string("cannot look at it: ") + std::strerror(errno);
        return false;
    }
    if (!S_ISCHR(st.st_mode)) {
        error = std::string(WhatIs(st.st_mode)) + " is there, not a device; " + kServesOnly;
        return false;
    }
    // O_NOCTTY keeps the terminal from becoming the process's controlling one. O_NONBLOCK keeps
    // the open from waiting for a carrier and later reads from holding up the simulator's loop.
    win::posix::UniqueFd fd(::open(path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK));
    if (!fd.IsValid()) {
        error = std::string("cannot open it: ") + std::strerror(errno);
        return false;
    }
    // What was opened is what was looked at: a path re-pointed meanwhile
    // at something else is refused all the same.
    if (::fstat(fd.Get(), &st) != 0 || !S_ISCHR(st.st_mode)) {
        error = std::string("no device is there; ") + kServesOnly;
        return false;
    }
    if (!::isatty(fd.Get())) {
        if (need_terminal) {
            error = "a device that is no terminal is there; a serial line or a parallel port is served on a terminal "
                    "only";
            return false;
        }
        // saved_ stays empty, so is_terminal() is false; baud is not used here.
        fd_ = std::move(fd);
        return true;
    }
    termios found{};
    if (::tcgetattr(fd.Get(), &found) != 0) {
        error = std::string("cannot read its line settings: ") + std::strerror(errno);
        return false;
    }
    termios raw = found;
    ::cfmakeraw(&raw);
    // cfmakeraw does not touch the stop bits or hardware flow control. CSIZE is a field of several
    // bits, so it is cleared before CS8 is set.
    raw.c_cflag &= ~static_cast<tcflag_t>(CSIZE | CSTOPB | PARENB | CRTSCTS);
    raw.c_cflag |= CS8 | CLOCAL | CREAD;
    raw.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | IXANY);
    // With nothing waiting, a read now fails with EAGAIN. With VMIN at 0 it could return 0, which
    // the simulator takes for a hang-up.
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    // A baud of 0 keeps the speed the terminal was found with.
    if (baud > 0) {
        speed_t speed = B0;
        if (!SpeedOf(baud, speed)) {
            error = "a terminal has no speed of " + std::to_string(baud) + " bit/s";
            return false;
        }
        ::cfsetispeed(&raw, speed);
        ::cfsetospeed(&raw, speed);
    }
    if (::tcsetattr(fd.Get(), TCSANOW, &raw) != 0) {
        error = std::string("cannot set its line settings: ") + std::strerror(errno);
        return false;
    }
    // Whatever the line held from before is no printer's business.
    ::tcflush(fd.Get(), TCIFLUSH);
    fd_ = std::move(fd);
    saved_ = found;
    return true;
}

void ServedDevice::HangUp() {
    if (fd_.IsValid() && saved_) {
        termios t{};
        if (::tcgetattr(fd_.Get(), &t) == 0) {
            ::cfsetospeed(&t, B0);
            ::tcsetattr(fd_.Get(), TCSANOW, &t);
        }
    }
    // saved_ still holds the speed as found, so Close also takes the line off B0.
    Close();
}

void ServedDevice::Close() {
    if (fd_.IsValid() && saved_) {
        ::tcsetattr(fd_.Get(), TCSANOW, &*saved_);
    }
    // Cleared so that a second Close does nothing and a device opened next is not taken for a
    // terminal.
    saved_.reset();
    fd_.Reset();
}

// Nothing runs after the ioctl, so on false the caller still finds its errno.
bool ServedDevice::SetPortStatus(std::uint8_t status) {
    // The gadget takes the status byte as the ioctl's argument itself.
    return ::ioctl(fd_.Get(), GADGET_SET_PRINTER_STATUS, static_cast<unsigned long>(status)) >= 0;
}

}  // namespace kivo::sim
