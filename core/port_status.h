// Whether a port's device can be used now, said for people: kivo-cli's port
// list and messages, and the window's port errors and tooltips.
#pragma once

#include <string>

namespace kivo {

// What stands between the user and a device.
struct DeviceAccess {
    // "free", "busy", "missing", "not a device", "permission denied",
    // "cannot be reached" or "cannot be opened".
    std::string status;
    // Why, where the status alone does not say ("the device belongs to group
    // dialout", or the system's error text); else empty.
    std::string reason;
    // What the user can do about it, where there is something; else empty.
    std::string remedy;

    // The status, then ": " and the reason, then "; " and the remedy.
    std::string Text() const;
};

// Whether the device can be opened now, and if not why. Windows opens it
// without touching its settings and lets go at once. Linux never opens it
// (an open raises a serial port's DTR and RTS): it tells a missing node, a
// node that is no device and one the user may not open by its mode and
// groups, and says "free" for the rest; a device another program holds is
// not seen there ("busy" is left to the failed open of an upload).
DeviceAccess CheckDevice(const std::string& device);

// Whether the device is not there at all ("missing" in CheckDevice), found
// without opening it for use: the window marks such ports in its list.
bool DeviceMissing(const std::string& device);

// CheckDevice(device).Text(): "free", "busy", "missing", "not a device",
// "permission denied: the device belongs to group dialout; add yourself
// with: sudo usermod -aG dialout $USER, then log in again", "cannot be
// reached: ..." or "cannot be opened: ...".
std::string Availability(const std::string& device);

// What is known of a device node the system would not open for the user.
struct RefusedNode {
    std::string device;     // "/dev/ttyUSB0"
    unsigned mode = 0;      // the permission bits (0660)
    unsigned gid = 0;
    std::string owner;      // the owner's name ("root")
    std::string group;      // the group's name ("dialout"), or its number
    bool in_group = false;  // the user's session has the group
    bool listed_in_group = false;  // the user database puts the user in it
};

// The words for a device the user may not open: the reason and the remedy
// that fit its mode and group and the user's groups.
DeviceAccess RefusedAccess(const RefusedNode& node);

// The device a port name (COM1..COM10, LPT1..LPT3) stands for, from the
// settings or the default; empty for any other name.
std::string PortDevice(const std::string& port);

// Why a port could not be used, for the detail of a port error: its device
// and what stands in the way ("COM7 is /dev/ttyS6: missing"), or for the
// USB and network links what the tool looked for. `held` says the failed
// open met another program's hold on the port (a sharing violation).
std::string PortProblem(const std::string& port, bool held = false);

}  // namespace kivo
