#include "tools/kivo-cli/port_status.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "platform/posix/unique_fd.h"

namespace kivo::cli {

std::string Availability(const std::string& device) {
    struct stat st {};
    if (::stat(device.c_str(), &st) != 0) {
        return errno == ENOENT ? "missing" : std::string("cannot be reached: ") + std::strerror(errno);
    }
    if (!S_ISCHR(st.st_mode)) {
        return "not a device";
    }
    win::posix::UniqueFd fd(::open(device.c_str(), O_RDWR | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!fd.IsValid()) {
        if (errno == EBUSY) {
            return "busy";
        }
        return std::string("cannot be opened: ") + std::strerror(errno);
    }
    if (::flock(fd.Get(), LOCK_EX | LOCK_NB) != 0) {
        return "busy";
    }
    return "free";
}

}  // namespace kivo::cli
