/*
 * Appends one line to the log through a Windows handle opened for this call alone. AppendLogLine
 * opens, writes and closes in that order, and LogHandle closes the handle on the early returns.
 * Success needs all three steps, the closing included.
 */
#include "core/log_append.h"

#include <windows.h>

#include "core/windows_error_text.h"

namespace kivo {
namespace {

// The log's handle, closed on every path.
class LogHandle {
public:
    explicit LogHandle(HANDLE handle) : handle_(handle) {}
    ~LogHandle() { Close(); }
    // Two copies would close the same handle twice, and by then its value might belong to another
    // object.
    LogHandle(const LogHandle&) = delete;
    LogHandle& operator=(const LogHandle&) = delete;

    bool IsValid() const { return handle_ != INVALID_HANDLE_VALUE; }
    HANDLE Get() const { return handle_; }
    // May be called again: with no open handle it does nothing and returns true. AppendLogLine
    // calls it to learn the result, which the destructor cannot return.
    bool Close() {
        if (!IsValid()) {
            return true;
        }
        const bool closed = ::CloseHandle(handle_) != 0;
        // Cleared even when CloseHandle failed, so the destructor does not try a second time.
        handle_ = INVALID_HANDLE_VALUE;
        return closed;
    }

private:
    HANDLE handle_;
};

}  // namespace

bool AppendLogLine(const std::string& log_path, const std::string& line, std::string* error) {
    // FILE_APPEND_DATA alone: every write goes to the end of the file as it
    // is then, as O_APPEND does, however many programs keep the log.
    LogHandle file(::CreateFileA(log_path.c_str(), FILE_APPEND_DATA,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                 OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file.IsValid()) {
        // The error code is read before the return, because later system calls may replace it.
        if (error != nullptr) {
            *error = "cannot open " + log_path + ": " + WindowsErrorText(::GetLastError());
        }
        return false;
    }
    DWORD written = 0;
    if (::WriteFile(file.Get(), line.data(), static_cast<DWORD>(line.size()), &written, nullptr) == 0) {
        if (error != nullptr) {
            *error = "cannot write to " + log_path + ": " + WindowsErrorText(::GetLastError());
        }
        return false;
    }
    // WriteFile can succeed with fewer bytes than asked, so the count is compared as well.
    if (written != line.size()) {
        if (error != nullptr) {
            *error = "cannot write to " + log_path + ": the disk took only part of the line";
        }
        return false;
    }
    if (!file.Close()) {
        if (error != nullptr) {
            *error = "cannot close " + log_path + ": " + WindowsErrorText(::GetLastError());
        }
        return false;
    }
    return true;
}

}  // namespace kivo
