#include "core/port_status.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "platform/port_names.h"
#include "platform/posix/posix_backend.h"
#include "platform/posix/unique_fd.h"

namespace kivo {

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

std::string PortDevice(const std::string& port) {
    return win::posix::ThePosixBackend().PortDevice(port);
}

std::string PortProblem(const std::string& port) {
    if (win::IsDevicePortName(port)) {
        const std::string device = PortDevice(port);
        const std::string status = Availability(device);
        return port + " is " + device + ": " +
               (status == "busy"   ? std::string("busy, held by another program")
                : status == "free" ? std::string("it refused to be opened or to take the line settings")
                                   : status);
    }
    if (port.rfind("USB", 0) == 0) {
        return "No USB printer of this family was found, or it is held by another program.";
    }
    return "The network connection to " + port + " could not be set up.";
}

}  // namespace kivo
