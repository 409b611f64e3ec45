// The words for a device the user may not open: the reason and the remedy
// that fit the node's mode and group and the user's groups. The refusal
// itself, by a real kernel to a real unprivileged user, is tested with
// kivo-cli ports under umockdev (tests/usb/ports_listing_test.cpp).
#include "core/port_status.h"

#include <gtest/gtest.h>

#include <string>

namespace kivo {
namespace {

// Checks the wording shown when a device node may not be opened. Each case pairs a made-up node,
// built by Node, with the full sentence expected from it; RefusedAccess turns the node into a
// DeviceAccess, whose Text joins status, reason and remedy. No real device or group is consulted,
// so the results do not depend on the machine. A last test covers Text for states without a
// remedy.
struct RefusalCase {
    const char* what;
    RefusedNode node;
    std::string text;  // DeviceAccess::Text()
};

// Builds a refused node with a fixed path and owner, so that a case varies only in mode, group and
// membership. The two flags differ: in_group means the running session has the group, while listed
// means the user has been added to it, perhaps after the session began.
RefusedNode Node(unsigned mode, unsigned gid, const char* group, bool in_group = false,
                 bool listed = false) {
    RefusedNode node;
    node.device = "/dev/ttyUSB0";
    // Modes are passed in octal, and the middle digit is the group's: 6 reads and writes, 4 only
    // reads, 2 only writes, 0 does neither.
    node.mode = mode;
    node.gid = gid;
    node.owner = "root";
    node.group = group;
    node.in_group = in_group;
    node.listed_in_group = listed;
    return node;
}

TEST(RefusedAccessTest, SaysWhyAndWhatToDo) {
    // The remedy follows from the mode and the membership. With 0660, an outsider is told to join
    // the group, a listed user to log in again, and a member to look for an access control list.
    // With 0640, 0620 or 0600, joining would not help, so a udev rule is advised. Group root also
    // gets the udev advice, never a command to join it.
    const RefusalCase cases[] = {
        RefusalCase{"serial adapter, user not in dialout", Node(0660, 20, "dialout"),
                    "permission denied: the device belongs to group dialout; add yourself with: "
                    "sudo usermod -aG dialout $USER, then log in again"},
        RefusalCase{"printer, user not in lp", Node(0660, 7, "lp"),
                    "permission denied: the device belongs to group lp; add yourself with: "
                    "sudo usermod -aG lp $USER, then log in again"},
        RefusalCase{"added to the group, session older", Node(0660, 20, "dialout", false, true),
                    "permission denied: the device belongs to group dialout, which you joined "
                    "after this session began; log in again (or start a shell in the group "
                    "with: newgrp dialout)"},
        RefusalCase{"in the group, refused all the same", Node(0660, 20, "dialout", true, true),
                    "permission denied: the device's group dialout may open it and you are in "
                    "that group, yet the system refused; look for an access control list "
                    "(getfacl /dev/ttyUSB0) or a security policy that keeps you out"},
        RefusalCase{"group may only read", Node(0640, 7, "lp"),
                    "permission denied: its group lp may only read the device (mode 0640); ask "
                    "the administrator for a udev rule that gives the group read and write "
                    "access to it (MODE=\"0660\")"},
        RefusalCase{"group may only write", Node(0620, 5, "tty"),
                    "permission denied: its group tty may only write to the device (mode 0620); "
                    "ask the administrator for a udev rule that gives the group read and write "
                    "access to it (MODE=\"0660\")"},
        RefusalCase{"owner only", Node(0600, 20, "dialout"),
                    "permission denied: only its owner root may open the device (mode 0600); ask "
                    "the administrator for a udev rule that gives one of your groups read and "
                    "write access to it (GROUP=\"...\", MODE=\"0660\")"},
        RefusalCase{"root's group", Node(0660, 0, "root"),
                    "permission denied: only its owner root and group root may open the device "
                    "(mode 0660); ask the administrator for a udev rule that gives one of your "
                    "groups read and write access to it (GROUP=\"...\", MODE=\"0660\")"},
    };
    for (const RefusalCase& c : cases) {
        const DeviceAccess access = RefusedAccess(c.node);
        // The short status is the same for each refusal; only the reason and remedy tell them
        // apart.
        EXPECT_EQ(access.status, "permission denied") << c.what;
        EXPECT_EQ(access.Text(), c.text) << c.what;
    }
}

TEST(DeviceAccessTest, TextsOfTheOtherStatesStayAsTheyWere) {
    // The brackets around the braced value are needed, because the preprocessor would otherwise
    // split the macro's arguments at its commas. Empty parts must also leave no stray colon or
    // semicolon behind.
    EXPECT_EQ((DeviceAccess{"free", "", ""}).Text(), "free");
    EXPECT_EQ((DeviceAccess{"cannot be opened", "Input/output error", ""}).Text(),
              "cannot be opened: Input/output error");
}

}  // namespace
}  // namespace kivo
