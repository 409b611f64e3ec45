/*
 * Puts the state of a port's device into words for the operator. RefusedAccess works out from a
 * node's mode, group and the user's membership why opening was denied and what would help;
 * DeviceAccess::Text joins status, reason and remedy into one line. PortProblem explains a failed
 * port, asking Availability for the device's present state unless the caller already knows that
 * the port is held.
 */
#include "core/port_status.h"

#include <cstdio>

#include "core/port_access.h"
#include "platform/port_names.h"

namespace kivo {
namespace {

std::string ModeText(unsigned mode) {
    // The mask leaves at most four octal digits and drops the file type bits, so 020660 gives
    // "0660" and fits the buffer with its ending zero.
    char text[8];
    std::snprintf(text, sizeof text, "%04o", mode & 07777U);
    return text;
}

}  // namespace

std::string DeviceAccess::Text() const {
    std::string text = status;
    // Empty parts bring no separator, so a bare status such as "free" stays exactly that word,
    // which PortProblem relies on.
    if (!reason.empty()) {
        text += ": " + reason;
    }
    if (!remedy.empty()) {
        text += "; " + remedy;
    }
    return text;
}

// The order of the tests matters: first the cases where joining the group would not help, then
// those of a user who is already a member, and last the advice to join.
DeviceAccess RefusedAccess(const RefusedNode& node) {
    // Moves the group's three bits to the bottom: 0660 gives 6, 0640 gives 4.
    const unsigned group_bits = (node.mode >> 3) & 07U;
    // Reading (4) and writing (2) are both needed; with 0640 only the 4 is left and the test
    // fails.
    const bool group_may_open = (group_bits & 06U) == 06U;
    if (node.gid == 0 || group_bits == 0) {
        // No group to join: root's group gives nothing away, and a node
        // without group bits lets in only its owner.
        return Access("permission denied",
                      "only its owner " + node.owner + (node.gid == 0 && group_bits != 0 ? " and group root" : "") +
                          " may open the device (mode " + ModeText(node.mode) + ")",
                      "ask the administrator for a udev rule that gives one of your groups read "
                      "and write access to it (GROUP=\"...\", MODE=\"0660\")");
    }
    if (!group_may_open) {
        return Access("permission denied",
                      "its group " + node.group + " may only " +
                          ((group_bits & 04U) != 0 ? "read" : "write to") + " the device (mode " +
                          ModeText(node.mode) + ")",
                      "ask the administrator for a udev rule that gives the group read and write "
                      "access to it (MODE=\"0660\")");
    }
    if (node.in_group) {
        return Access("permission denied",
                      "the device's group " + node.group +
                          " may open it and you are in that group, yet the system refused",
                      "look for an access control list (getfacl " + node.device +
                          ") or a security policy that keeps you out");
    }
    // Listed in the group but not running with it: a session keeps the groups it had at login, so
    // a new login is advised instead of usermod.
    if (node.listed_in_group) {
        return Access("permission denied",
                      "the device belongs to group " + node.group +
                          ", which you joined after this session began",
                      "log in again (or start a shell in the group with: newgrp " + node.group + ")");
    }
    return Access("permission denied", "the device belongs to group " + node.group,
                  "add yourself with: sudo usermod -aG " + node.group + " $USER, then log in again");
}

std::string Availability(const std::string& device) {
    return CheckDevice(device).Text();
}

// `held` means the port is known to be in use; the device is then not checked again.
std::string PortProblem(const std::string& port, bool held) {
    if (win::IsDevicePortName(port)) {
        const std::string device = PortDevice(port);
        const std::string status = held ? std::string("busy") : Availability(device);
        // Where the port is its own device (Windows), the name says it once.
        return (device == port ? port : port + " is " + device) + ": " +
               (status == "busy"   ? std::string("busy, held by another program")
                : status == "free" ? std::string("it refused to be opened or to take the line settings")
                                   : status);
    }
    // Matches at the start of the name, so "USB" and "USB:SERIAL" both come here; what is left is
    // taken as a network address.
    if (port.rfind("USB", 0) == 0) {
        return "No USB printer of this family was found, or it is held by another program.";
    }
    return "The network connection to " + port + " could not be set up.";
}

}  // namespace kivo
