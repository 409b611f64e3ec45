/*
 * Opens the log, appends the line with a single successful write and closes it again, so no
 * descriptor is kept between calls; a failure at any step ends the call with its own message.
 */
#include "core/log_append.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/posix/unique_fd.h"

namespace kivo {

bool AppendLogLine(const std::string& log_path, const std::string& line, std::string* error) {
    win::posix::UniqueFd fd(::open(log_path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644));
    if (!fd.IsValid()) {
        if (error != nullptr) {
            *error = "cannot open " + log_path + ": " + std::strerror(errno);
        }
        return false;
    }
    ssize_t written;
    do {
        // An interrupted write that returns -1 has written nothing, so repeating it cannot double
        // the line.
        written = ::write(fd.Get(), line.data(), line.size());
    } while (written < 0 && errno == EINTR);
    // The rest of a short write is not sent later, since another program's line could land in
    // between.
    if (written != static_cast<ssize_t>(line.size())) {
        if (error != nullptr) {
            *error = "cannot write to " + log_path + ": " +
                     (written < 0 ? std::strerror(errno) : "the disk took only part of the line");
        }
        return false;
    }
    // Closing can report a write error that came late, so success is claimed only after it.
    if (fd.Reset() != 0) {
        if (error != nullptr) {
            *error = "cannot close " + log_path + ": " + std::strerror(errno);
        }
        return false;
    }
    return true;
}

}  // namespace kivo
