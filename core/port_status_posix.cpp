// Linux: a port's device is a node in /dev; whether the user may open it
// depends on its mode, its group and the user's groups.
#include "core/port_status.h"

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include "core/port_access.h"
#include "platform/posix/posix_backend.h"
#include "platform/posix/unique_fd.h"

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
    win::posix::UniqueFd fd(::open(device.c_str(), O_RDWR | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!fd.IsValid()) {
        const int error = errno;
        if (error == EBUSY) {
            return Access("busy");
        }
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
    if (::flock(fd.Get(), LOCK_EX | LOCK_NB) != 0) {
        return Access("busy");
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
