#include "tools/kivo-cli/output_file.h"

#include <windows.h>

#include <fcntl.h>
#include <io.h>

#include <algorithm>
#include <cstdio>

#include "core/windows_error_text.h"

namespace kivo::cli {
namespace {

class WriteHandle {
public:
    explicit WriteHandle(HANDLE handle) : handle_(handle) {}
    ~WriteHandle() { Close(); }
    WriteHandle(const WriteHandle&) = delete;
    WriteHandle& operator=(const WriteHandle&) = delete;

    HANDLE Get() const { return handle_; }
    bool Close() {
        if (handle_ == INVALID_HANDLE_VALUE) {
            return true;
        }
        const bool closed = ::CloseHandle(handle_) != 0;
        handle_ = INVALID_HANDLE_VALUE;
        return closed;
    }

private:
    HANDLE handle_;
};

std::string WriteAll(HANDLE handle, const std::uint8_t* data, std::size_t size) {
    std::size_t done = 0;
    while (done < size) {
        const std::size_t chunk = std::min<std::size_t>(size - done, 1U << 30);
        DWORD written = 0;
        if (::WriteFile(handle, data + done, static_cast<DWORD>(chunk), &written, nullptr) == 0) {
            return WindowsErrorText(::GetLastError());
        }
        if (written == 0) {
            return "the disk took none of the bytes";
        }
        done += written;
    }
    return {};
}

}  // namespace

std::string WriteWholeFile(const std::string& path, const std::uint8_t* data, std::size_t size) {
    if (path == "-") {
        // The frame's bytes as they are: the run-time's text mode would turn
        // each LF byte into CR LF.
        std::fflush(stdout);
        if (::_setmode(::_fileno(stdout), _O_BINARY) == -1) {
            return "standard output cannot be switched to binary";
        }
        const std::size_t written = std::fwrite(data, 1, size, stdout);
        const bool flushed = std::fflush(stdout) == 0;
        ::_setmode(::_fileno(stdout), _O_TEXT);
        return written == size && flushed ? std::string() : std::string("standard output took only part of the frame");
    }
    const std::string temp = path + ".part." + std::to_string(::GetCurrentProcessId());
    WriteHandle file(::CreateFileA(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL,
                                   nullptr));
    if (file.Get() == INVALID_HANDLE_VALUE) {
        return WindowsErrorText(::GetLastError());
    }
    std::string error = WriteAll(file.Get(), data, size);
    if (error.empty() && !file.Close()) {
        error = WindowsErrorText(::GetLastError());
    }
    if (error.empty() &&
        ::MoveFileExA(temp.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) == 0) {
        error = WindowsErrorText(::GetLastError());
    }
    if (!error.empty()) {
        file.Close();
        ::DeleteFileA(temp.c_str());
    }
    return error;
}

}  // namespace kivo::cli
