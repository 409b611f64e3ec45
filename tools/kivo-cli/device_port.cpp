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
#include "platform/posix/unique_fd.h"

namespace kivo::cli {
namespace {

// Device numbers of the character drivers told apart here (the kernel's
// Documentation/admin-guide/devices.txt).
constexpr unsigned kLpMajor = 6;       // lp: the parallel printer ports /dev/lpN
constexpr unsigned kPpdevMajor = 99;   // ppdev: raw parallel ports /dev/parportN
constexpr unsigned kUsbMiscMajor = 180;  // usblp has the minors 0 to 15 (/dev/usb/lpN)

class SystemFacts : public DeviceFacts {
public:
    int Stat(const std::string& path, struct stat& st) const override {
        return ::stat(path.c_str(), &st) == 0 ? 0 : errno;
    }

    int IsTerminal(const std::string& path, const struct stat& st, bool& terminal) const override {
        std::error_code ec;
        const std::filesystem::path subsystem =
            std::filesystem::read_symlink("/sys/dev/char/" + std::to_string(major(st.st_rdev)) + ":" +
                                              std::to_string(minor(st.st_rdev)) + "/subsystem",
                                          ec);
        if (!ec) {
            terminal = subsystem.filename() == "tty";
            if (terminal) {
                return 0;
            }
        }
        // Pseudo-terminals have no sysfs entry: ask the device itself.
        win::posix::UniqueFd fd(::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
        if (!fd.IsValid()) {
            return errno;
        }
        terminal = ::isatty(fd.Get()) == 1;
        return 0;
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
    return facts.Stat(path, st) == 0 && S_ISCHR(st.st_mode) && st.st_rdev == device.st_rdev;
}

}  // namespace

const DeviceFacts& SystemDeviceFacts() {
    static const SystemFacts facts;
    return facts;
}

bool IsDevicePath(const std::string& port) { return port.find('/') != std::string::npos; }

DeviceClass ClassifyDevice(const std::string& path, const DeviceFacts& facts) {
    DeviceClass c;
    struct stat st {};
    if (const int error = facts.Stat(path, st); error != 0) {
        c.problem = StatProblem(error);
        return c;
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
    } else if (major(st.st_rdev) == kLpMajor) {
        c.ok = true;
        c.link = DeviceLink::Parallel;
    } else if (major(st.st_rdev) == kUsbMiscMajor && minor(st.st_rdev) < 16) {
        c.problem = "a USB printer's device node (usblp), which is reached with --port USB";
    } else if (major(st.st_rdev) == kPpdevMajor) {
        c.problem = "a raw parallel port (ppdev); give its printer device /dev/lpN instead";
    } else {
        bool terminal = false;
        if (const int error = facts.IsTerminal(path, st, terminal); error != 0) {
            c.problem = error == EACCES || error == EPERM ? RefusalWords(path, error)
                        : error == EBUSY ? "busy, held by another program"
                                         : std::string("cannot be opened: ") + std::strerror(error);
        } else if (terminal) {
            c.ok = true;
            c.link = DeviceLink::Serial;
        } else {
            c.problem = "a device that is neither a terminal nor a parallel printer port "
                        "(character device " +
                        DeviceNumbers(st) + ")";
        }
    }
    return c;
}

DevicePort TakePortForDevice(const std::string& path, DeviceLink link, win::posix::PosixBackend& backend,
                             const DeviceFacts& facts) {
    const std::string_view family = link == DeviceLink::Serial ? "COM" : "LPT";
    struct stat target {};
    const bool known = facts.Stat(path, target) == 0 && S_ISCHR(target.st_mode);
    std::string spare;
    std::string last;
    for (std::string_view name_view : win::kDevicePortNames) {
        if (name_view.substr(0, 3) != family) {
            continue;
        }
        const std::string name(name_view);
        const std::string mapped = backend.PortDevice(name);
        if (mapped == path || (known && IsSameDevice(mapped, target, facts))) {
            return {name, path, true};
        }
        struct stat st {};
        if (spare.empty() && facts.Stat(mapped, st) != 0) {
            spare = name;
        }
        last = name;
    }
    const std::string name = spare.empty() ? last : spare;
    backend.SetPortDevice(name, path);
    return {name, path, false};
}

}  // namespace kivo::cli
