#include "tools/kivo-cli/device_port.h"

#include <fcntl.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string_view>

#include "core/port_status.h"
#include "platform/port_names.h"
#include "platform/posix/posix_backend.h"
#include "platform/posix/printer_device.h"
#include "platform/posix/unique_fd.h"

namespace kivo::cli {
namespace {

// ppdev's device number (the kernel's Documentation/admin-guide/devices.txt):
// raw parallel ports /dev/parportN. lp's and usblp's are the backend's
// (PrinterDriverOf).
constexpr unsigned kPpdevMajor = 99;

class SystemFacts : public DeviceFacts {
public:
    int Find(const std::string& path, win::posix::UniqueFd& found) const override {
        found.Reset(::open(path.c_str(), O_PATH | O_CLOEXEC));
        return found.IsValid() ? 0 : errno;
    }

    int Stat(int fd, struct stat& st) const override { return ::fstat(fd, &st) == 0 ? 0 : errno; }

    std::string ClassOf(const struct stat& st) const override {
        std::error_code ec;
        const std::filesystem::path subsystem =
            std::filesystem::read_symlink("/sys/dev/char/" + std::to_string(major(st.st_rdev)) + ":" +
                                              std::to_string(minor(st.st_rdev)) + "/subsystem",
                                          ec);
        return ec ? std::string() : subsystem.filename().string();
    }

    int Open(int found, win::posix::UniqueFd& fd) const override {
        // The node the descriptor stands for, not whatever the path leads to now.
        const std::string self = "/proc/self/fd/" + std::to_string(found);
        fd.Reset(::open(self.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
        return fd.IsValid() ? 0 : errno;
    }

    int StatPath(const std::string& path, struct stat& st) const override {
        return ::stat(path.c_str(), &st) == 0 ? 0 : errno;
    }
};

std::string StatProblem(int error) {
    switch (error) {
    case ENOENT: return "no such file or device";
    case ENOTDIR: return "no such device (a part of the path is not a directory)";
    case EACCES:
    case EPERM: return std::string("not permitted to look at it (") + std::strerror(error) + ")";
    default: return std::strerror(error);
    }
}

// A device the user may not open: its group and what to do, as the port list
// says it ("permission denied: the device belongs to group dialout; add
// yourself with: ..."), or the system's words where no group would help.
std::string RefusalWords(const std::string& path, int error) {
    const DeviceAccess access = CheckDevice(path);
    if (access.status == "permission denied") {
        return access.Text();
    }
    return std::string("not permitted to open it (") + std::strerror(error) + ")";
}

std::string DeviceNumbers(const struct stat& st) {
    return std::to_string(major(st.st_rdev)) + ":" + std::to_string(minor(st.st_rdev));
}

// Whether the node at `path` is the character device `device`.
bool IsSameDevice(const std::string& path, const struct stat& device, const DeviceFacts& facts) {
    struct stat st {};
    return facts.StatPath(path, st) == 0 && S_ISCHR(st.st_mode) && st.st_rdev == device.st_rdev;
}

std::string NeitherWords(const struct stat& st) {
    return "a device that is neither a terminal nor a parallel printer port (character device " +
           DeviceNumbers(st) + ")";
}

std::string OpenProblem(const std::string& path, int error) {
    return error == EACCES || error == EPERM ? RefusalWords(path, error)
           : error == EBUSY                  ? std::string("busy, held by another program")
                                             : std::string("cannot be opened: ") + std::strerror(error);
}

}  // namespace

const DeviceFacts& SystemDeviceFacts() {
    static const SystemFacts facts;
    return facts;
}

bool IsDevicePath(const std::string& port) { return port.find('/') != std::string::npos; }

DeviceClass ClassifyDevice(const std::string& path, const DeviceFacts& facts, DeviceUse use) {
    DeviceClass c;
    win::posix::UniqueFd found;
    struct stat st {};
    if (int error = facts.Find(path, found); error != 0 || (error = facts.Stat(found.Get(), st)) != 0) {
        c.problem = StatProblem(error);
        return c;
    }
    // The node's type and numbers as the path reports them, while the path
    // still names the node the descriptor holds (the same inode, so the same
    // numbers in the kernel; a test bed that emulates devices at stat, as
    // umockdev does, answers only there). A path that names another node by
    // now changes nothing: the descriptor's own numbers stay.
    if (struct stat by_path {}; facts.StatPath(path, by_path) == 0 && by_path.st_dev == st.st_dev &&
                                 by_path.st_ino == st.st_ino) {
        st.st_mode = by_path.st_mode;
        st.st_rdev = by_path.st_rdev;
    }
    if (S_ISDIR(st.st_mode)) {
        c.problem = "a directory, not a device";
    } else if (S_ISREG(st.st_mode)) {
        c.problem = "a regular file, not a device";
    } else if (S_ISFIFO(st.st_mode)) {
        c.problem = "a named pipe, not a device";
    } else if (S_ISSOCK(st.st_mode)) {
        c.problem = "a socket, not a device";
    } else if (S_ISBLK(st.st_mode)) {
        c.problem = "a block device (a disk), not a port";
    } else if (!S_ISCHR(st.st_mode)) {
        c.problem = "not a device";
    } else if (win::posix::PrinterDriverOf(st, win::posix::PrinterDriver::None) ==
               win::posix::PrinterDriver::UsbPrinter) {
        c.problem = "a USB printer's device node (usblp), which is reached with --port USB";
        c.usb_printer = true;
        c.node = st;
    } else if (major(st.st_rdev) == kPpdevMajor) {
        c.problem = "a raw parallel port (ppdev); give its printer device /dev/lpN instead";
    }
    if (!c.problem.empty()) {
        return c;
    }
    const bool parallel =
        win::posix::PrinterDriverOf(st, win::posix::PrinterDriver::None) == win::posix::PrinterDriver::LinePrinter;
    // A terminal is known by its class without opening it; a device the
    // system files under another class is refused unopened (an open can
    // have effects of its own: a watchdog starts counting). Pseudo-terminals
    // have no class: the device itself is asked, once opened.
    const std::string device_class = parallel ? std::string() : facts.ClassOf(st);
    if (!parallel && !device_class.empty() && device_class != "tty") {
        c.problem = NeitherWords(st);
        return c;
    }
    const bool known = parallel || device_class == "tty";
    if (use == DeviceUse::Open || !known) {
        if (const int error = facts.Open(found.Get(), c.fd); error != 0) {
            c.problem = OpenProblem(path, error);
            return c;
        }
        if (!known && ::isatty(c.fd.Get()) != 1) {
            c.fd.Reset();
            c.problem = NeitherWords(st);
            return c;
        }
        if (use == DeviceUse::Look) {
            c.fd.Reset();
        }
    }
    c.ok = true;
    c.link = parallel ? DeviceLink::Parallel : DeviceLink::Serial;
    c.node = st;
    return c;
}

DevicePort TakePortForDevice(const std::string& path, DeviceClass& device, win::posix::PosixBackend& backend,
                             const DeviceFacts& facts) {
    const std::string_view family = device.link == DeviceLink::Serial ? "COM" : "LPT";
    std::string spare;
    std::string last;
    std::string chosen;
    bool named = false;
    for (std::string_view name_view : win::kDevicePortNames) {
        if (name_view.substr(0, 3) != family) {
            continue;
        }
        const std::string name(name_view);
        const std::string mapped = backend.PortDevice(name);
        if (mapped == path || IsSameDevice(mapped, device.node, facts)) {
            chosen = name;
            named = true;
            break;
        }
        struct stat st {};
        if (spare.empty() && facts.StatPath(mapped, st) != 0) {
            spare = name;
        }
        last = name;
    }
    if (!named) {
        chosen = spare.empty() ? last : spare;
        backend.SetPortDevice(chosen, path);
    }
    if (device.fd.IsValid()) {
        backend.SetPortDescriptor(chosen, std::move(device.fd));
    }
    return {chosen, path, named};
}

}  // namespace kivo::cli
