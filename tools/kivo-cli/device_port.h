// A device path given as a port (--port /dev/ttyUSB0, --port /dev/lp0): which
// link it is, and the port name the engine is handed for it in this run. The
// engine knows links only by port name, so a terminal becomes a COMn and an
// lp device an LPTn; the name the machine's settings (or the defaults)
// already give that device is preferred, so that messages match what the
// operator sees in `kivo-cli ports`.
#pragma once

#include <sys/stat.h>

#include <string>

namespace win::posix {
class PosixBackend;
}

namespace kivo::cli {

enum class DeviceLink { Serial, Parallel };

// What the system says about a path: the two questions the choice of link
// asks, behind an interface so that a test can stand in for a kind of device
// node it cannot make (the lp driver's).
class DeviceFacts {
public:
    virtual ~DeviceFacts() = default;
    // stat(2) of the path: 0, or the errno.
    virtual int Stat(const std::string& path, struct stat& st) const = 0;
    // Whether the character device `st` at `path` is a terminal: 0 with
    // `terminal` set, or the errno of the open that asking needed.
    virtual int IsTerminal(const std::string& path, const struct stat& st, bool& terminal) const = 0;
};

// The real system: stat(2); a terminal is known by its sysfs class "tty"
// without opening it (an open raises a serial port's DTR and RTS), else by
// opening it without becoming its controlling process and asking isatty().
const DeviceFacts& SystemDeviceFacts();

struct DeviceClass {
    bool ok = false;
    DeviceLink link = DeviceLink::Serial;
    std::string problem;  // when not ok: what the path is instead, for the user
};

// Which link the device at `path` is: any terminal is a serial line, a node
// of the lp driver a parallel port. Anything else is refused with what it is.
DeviceClass ClassifyDevice(const std::string& path, const DeviceFacts& facts);

struct DevicePort {
    std::string port;    // COM1..COM10 or LPT1..LPT3, handed to the engine
    std::string device;  // the path as given
    bool named = false;  // the port name already stood for this device
};

// The port name for the device at `path` on `link`: a name of the link's
// family that already stands for the same device (the same path or the same
// device node), else one taken for this run and mapped to `path` in the
// backend (a name whose own device is missing here, else the family's last).
DevicePort TakePortForDevice(const std::string& path, DeviceLink link, win::posix::PosixBackend& backend,
                             const DeviceFacts& facts);

// Whether a --port value names a device by its path rather than a port name
// or an address.
bool IsDevicePath(const std::string& port);

}  // namespace kivo::cli
