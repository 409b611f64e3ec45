// A device path given as a port (--port /dev/ttyUSB0, --port /dev/lp0): which
// link it is, and the port name the engine is handed for it in this run. The
// engine knows links only by port name, so a terminal becomes a COMn and an
// lp device an LPTn; the name the machine's settings (or the defaults)
// already give that device is preferred, so that messages match what the
// operator sees in `kivo-cli ports`.
//
// The path is resolved once: what is looked at is a descriptor of the node
// the path led to then, and the device is opened for use through that same
// descriptor, never by the path again; the open descriptor goes to the
// backend with the port name, and the engine's open of that name takes it.
// A link re-pointed in between changes nothing.
#pragma once

#include <sys/stat.h>

#include <string>

#include "platform/posix/unique_fd.h"

namespace win::posix {
class PosixBackend;
}

namespace kivo::cli {

enum class DeviceLink { Serial, Parallel };

// What the system says about a path and the node it leads to, behind an
// interface so that a test can stand in for a kind of device node it cannot
// make (the lp driver's) or change the path at a given moment.
class DeviceFacts {
public:
    virtual ~DeviceFacts() = default;
    // Resolves the path, without opening the device (O_PATH): 0 with `found`
    // set, or the errno.
    virtual int Find(const std::string& path, win::posix::UniqueFd& found) const = 0;
    // fstat(2) of a descriptor: 0, or the errno.
    virtual int Stat(int fd, struct stat& st) const = 0;
    // The device class the system files the character device `st` under
    // (sysfs /sys/dev/char/MAJ:MIN/subsystem: "tty", "mem", "misc"), or empty
    // where it has none (pseudo-terminals).
    virtual std::string ClassOf(const struct stat& st) const = 0;
    // Opens the node `found` stands for, for reading and writing, without
    // becoming its controlling process and without waiting for a carrier:
    // 0 with `fd` set, or the errno.
    virtual int Open(int found, win::posix::UniqueFd& fd) const = 0;
    // stat(2) of a path: only to tell which port name already stands for a
    // device, never to decide what is opened.
    virtual int StatPath(const std::string& path, struct stat& st) const = 0;
};

// The real system: O_PATH, fstat(2), sysfs, and the open through
// /proc/self/fd of the descriptor found.
const DeviceFacts& SystemDeviceFacts();

// How far a device is taken: opened for the engine, or only looked at (a run
// that starts a kivo-cli for each port, each of which opens its own).
enum class DeviceUse { Open, Look };

struct DeviceClass {
    bool ok = false;
    DeviceLink link = DeviceLink::Serial;
    std::string problem;       // when not ok: what the path is instead, for the user
    struct stat node {};       // the node found, when ok or a USB printer's
    // A USB printer's node (usblp, /dev/usb/lpN): not opened here, as the USB
    // link reaches the printer by its serial number (ok stays false).
    bool usb_printer = false;
    win::posix::UniqueFd fd;   // when ok and opened: the device, open for use
};

// Which link the device at `path` is: any terminal is a serial line, a node
// of the lp driver a parallel port. Anything else is refused with what it is,
// without opening it where the system tells what it is (a disk, /dev/null).
DeviceClass ClassifyDevice(const std::string& path, const DeviceFacts& facts, DeviceUse use = DeviceUse::Open);

struct DevicePort {
    std::string port;    // COM1..COM10 or LPT1..LPT3, handed to the engine
    std::string device;  // the path as given
    bool named = false;  // the port name already stood for this device
};

// The port name for the classified device at `path`: a name of the link's
// family that already stands for the same device (the same path or the same
// device node), else one taken for this run and mapped to `path` in the
// backend (a name whose own device is missing here, else the family's last).
// The device's open descriptor, if any, goes to the backend with the name.
DevicePort TakePortForDevice(const std::string& path, DeviceClass& device, win::posix::PosixBackend& backend,
                             const DeviceFacts& facts);

// Whether a --port value names a device by its path rather than a port name
// or an address.
bool IsDevicePath(const std::string& port);

}  // namespace kivo::cli
