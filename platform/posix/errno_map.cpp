/*
 * Maps errno many-to-one onto Win32 codes, so callers such as GetCommState test the raw errno with
 * IsUnsupported first: once mapped, ENOTTY looks the same as EIO.
 */
#include "platform/posix/errno_map.h"

#include <cerrno>

namespace win::posix {

DWORD ErrorFromErrno(int error) {
    switch (error) {
    case 0: return ERROR_SUCCESS;
    case ENOENT: return ERROR_FILE_NOT_FOUND;
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP: return ERROR_PATH_NOT_FOUND;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR: return ERROR_ACCESS_DENIED;
    case EMFILE:
    case ENFILE: return ERROR_TOO_MANY_OPEN_FILES;
    case EBADF: return ERROR_INVALID_HANDLE;
    case ENOMEM: return ERROR_NOT_ENOUGH_MEMORY;
    // EAGAIN equals EWOULDBLOCK on Linux and would land here too; DriveRead and DriveWrite handle
    // it before mapping.
    case EBUSY:
    case EWOULDBLOCK: return ERROR_SHARING_VIOLATION;
    case EEXIST: return ERROR_FILE_EXISTS;
    case EINVAL: return ERROR_INVALID_PARAMETER;
    case EFBIG:
    case EOVERFLOW: return ERROR_FILE_TOO_LARGE;
    case ENXIO:
    case ENODEV: return ERROR_DEVICE_NOT_CONNECTED;
    case ETIMEDOUT: return ERROR_SEM_TIMEOUT;
    case EIO: return ERROR_GEN_FAILURE;
    // An unlisted errno still comes out as a failure, never as ERROR_SUCCESS.
    default: return ERROR_GEN_FAILURE;
    }
}

bool IsUnsupported(int error) {
    return error == ENOTTY || error == EINVAL || error == EOPNOTSUPP;
}

}  // namespace win::posix
