// Linux: a port's device is a node in /dev; whether the user may open it
// depends on its mode, its group and the user's groups, which are looked at
// without opening it.
#include "core/port_status.h"

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include "core/port_access.h"
#include "platform/posix/posix_backend.h"

namespace kivo {
namespace {

std::string GroupName(gid_t gid) {
    std::vector<char> buffer(4096);
    group entry{};
    group* found = nullptr;
    if (::getgrgid_r(gid, &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr &&
        found->gr_name != nullptr) {
        return found->gr_name;
    }
    return std::to_string(gid);
}

std::string UserName(uid_t uid) {
    std::vector<char> buffer(4096);
    passwd entry{};
    passwd* found = nullptr;
    if (::getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr &&
        found->pw_name != nullptr) {
        return found->pw_name;
    }
    return std::to_string(uid);
}

bool SessionHasGroup(gid_t gid) {
    if (::getegid() == gid) {
        return true;
    }
    const int count = ::getgroups(0, nullptr);
    if (count <= 0) {
        return false;
    }
    std::vector<gid_t> groups(static_cast<std::size_t>(count));
    const int got = ::getgroups(count, groups.data());
    return got > 0 && std::find(groups.begin(), groups.begin() + got, gid) != groups.begin() + got;
}

// Whether the user database lists the user in the group (it may have been
// added after this session began, which then lacks it).
bool UserListedInGroup(gid_t gid) {
    std::vector<char> buffer(4096);
    passwd entry{};
    passwd* user = nullptr;
    if (::getpwuid_r(::geteuid(), &entry, buffer.data(), buffer.size(), &user) != 0 ||
        user == nullptr || user->pw_name == nullptr) {
        return false;
    }
    if (user->pw_gid == gid) {
        return true;
    }
    int count = 64;
    std::vector<gid_t> groups;
    for (int attempt = 0; attempt < 4; ++attempt) {
        groups.resize(static_cast<std::size_t>(count));
        int n = count;
        if (::getgrouplist(user->pw_name, user->pw_gid, groups.data(), &n) >= 0) {
            groups.resize(static_cast<std::size_t>(n));
            return std::find(groups.begin(), groups.end(), gid) != groups.end();
        }
        count = std::max(n, count * 2);
    }
    return false;
}

}  // namespace

DeviceAccess CheckDevice(const std::string& device) {
    // Never opened: an open raises a serial port's DTR and RTS, which the
    // device on the line may act on, and nobody asked to use it. So a
    // program holding it is not seen here; the open that uses it tells.
    struct stat st {};
    if (::stat(device.c_str(), &st) != 0) {
        if (errno == ENOENT) {
            return Access("missing");
        }
        return Access("cannot be reached", std::strerror(errno));
    }
    if (!S_ISCHR(st.st_mode)) {
        return Access("not a device");
    }
    // Whether the user may open it for reading and writing, by its mode, its
    // access control list and the user's groups, as the open would decide:
    // with the effective user and groups (AT_EACCESS), which access(2) asks
    // as well where they are the real ones (as always but in a set-id
    // program; also what umockdev's test bed answers).
    const bool real_ids = ::getuid() == ::geteuid() && ::getgid() == ::getegid();
    if ((real_ids ? ::access(device.c_str(), R_OK | W_OK)
                  : ::faccessat(AT_FDCWD, device.c_str(), R_OK | W_OK, AT_EACCESS)) != 0) {
        const int error = errno;
        if (error == EACCES) {
            RefusedNode node;
            node.device = device;
            node.mode = st.st_mode & 07777U;
            node.gid = st.st_gid;
            node.owner = UserName(st.st_uid);
            node.group = GroupName(st.st_gid);
            node.in_group = SessionHasGroup(st.st_gid);
            node.listed_in_group = UserListedInGroup(st.st_gid);
            return RefusedAccess(node);
        }
        return Access("cannot be opened", std::strerror(error));
    }
    return Access("free");
}

bool DeviceMissing(const std::string& device) {
    struct stat st {};
    return ::stat(device.c_str(), &st) != 0 && errno == ENOENT;
}

std::string PortDevice(const std::string& port) {
    return win::posix::ThePosixBackend().PortDevice(port);
}

}  // namespace kivo
