#include "tools/kivo-cli/input_file.h"

#include <windows.h>

#include "core/windows_error_text.h"

namespace kivo::cli {
namespace {

class ReadHandle {
public:
    explicit ReadHandle(HANDLE handle) : handle_(handle) {}
    ~ReadHandle() {
        if (handle_ != INVALID_HANDLE_VALUE) {
            ::CloseHandle(handle_);
        }
    }
    ReadHandle(const ReadHandle&) = delete;
    ReadHandle& operator=(const ReadHandle&) = delete;

    HANDLE Get() const { return handle_; }

private:
    HANDLE handle_;
};

}  // namespace

std::string InputFileProblem(const std::string& path) {
    const DWORD attributes = ::GetFileAttributesA(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        const DWORD error = ::GetLastError();
        return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ? "no such file"
                                                                               : WindowsErrorText(error);
    }
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        return "is a directory";
    }
    // Whether it can be read, as the upload will read it; a device name (NUL,
    // COM1) opens too, but is no disk file.
    ReadHandle file(::CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (file.Get() == INVALID_HANDLE_VALUE) {
        return WindowsErrorText(::GetLastError());
    }
    if (::GetFileType(file.Get()) != FILE_TYPE_DISK) {
        return "not a regular file";
    }
    LARGE_INTEGER size{};
    if (::GetFileSizeEx(file.Get(), &size) == 0) {
        return WindowsErrorText(::GetLastError());
    }
    if (size.QuadPart == 0) {
        // Nothing to download: the printer would get a window of zeros.
        return "the file is empty";
    }
    return {};
}

}  // namespace kivo::cli
