#include "platform/error_text.h"

namespace win {

std::string DescribeError(DWORD code) {
    switch (code) {
    case ERROR_SUCCESS: return "no error";
    case ERROR_INVALID_FUNCTION: return "not a file or device that can be opened";
    case ERROR_FILE_NOT_FOUND: return "no such file";
    case ERROR_PATH_NOT_FOUND: return "no such folder";
    case ERROR_TOO_MANY_OPEN_FILES: return "too many open files";
    case ERROR_ACCESS_DENIED: return "access denied";
    case ERROR_INVALID_HANDLE: return "invalid handle";
    case ERROR_NOT_ENOUGH_MEMORY: return "not enough memory";
    case ERROR_WRITE_FAULT: return "write error";
    case ERROR_READ_FAULT: return "read error";
    case ERROR_GEN_FAILURE: return "device or system error";
    case ERROR_SHARING_VIOLATION: return "in use by another program";
    case ERROR_HANDLE_EOF: return "the file ended early";
    case ERROR_NOT_SUPPORTED: return "not supported";
    case ERROR_FILE_EXISTS: return "file exists";
    case ERROR_INVALID_PARAMETER: return "invalid parameter";
    case ERROR_SEM_TIMEOUT: return "timed out";
    case ERROR_MOD_NOT_FOUND: return "library not found";
    case ERROR_PROC_NOT_FOUND: return "entry point not found";
    case ERROR_NEGATIVE_SEEK: return "a position before the start of the file";
    case ERROR_BAD_PATHNAME: return "bad path name";
    case ERROR_FILE_TOO_LARGE: return "file too large";
    case ERROR_NO_MORE_ITEMS: return "no more items";
    case ERROR_OPERATION_ABORTED: return "operation aborted";
    case ERROR_DEVICE_NOT_CONNECTED: return "device not connected";
    default: return "error " + std::to_string(code);
    }
}

}  // namespace win
