/*
 * Maps an open's access and sharing to one non-blocking flock call and its outcome to a Windows
 * error code.
 */
#include "platform/posix/open_lock.h"

#include <sys/file.h>

#include <cerrno>

#include "platform/posix/errno_map.h"

namespace win::posix {

DWORD TakeOpenLock(int fd, bool regular_file, bool writing, DWORD share_mode, FlockFunction lock) {
    // Devices are left out: a port opened for reading with share mode 0 still takes LOCK_EX.
    const bool read_only_file = regular_file && !writing;
    const int operation = (share_mode == 0 && !read_only_file ? LOCK_EX : LOCK_SH) | LOCK_NB;
    int rc = 0;
    do {
        rc = lock(fd, operation);
    } while (rc != 0 && errno == EINTR);
    if (rc == 0) {
        return ERROR_SUCCESS;
    }
    // Kept at once, before another call can change errno.
    const int error = errno;
    if (error == EWOULDBLOCK) {
        return ERROR_SHARING_VIOLATION;
    }
    if (read_only_file && (error == ENOLCK || error == EOPNOTSUPP || error == EBADF)) {
        return ERROR_SUCCESS;  // a file system without locks: reading goes ahead
    }
    return ErrorFromErrno(error);
}

}  // namespace win::posix
