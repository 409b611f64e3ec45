#include "tools/kivo-cli/upload_child_windows.h"

#include <windows.h>

#include "core/windows_error_text.h"
#include "tools/kivo-cli/exit_codes.h"

namespace kivo::cli {
namespace {

// A handle this function owns until it hands it on.
class OwnedHandle {
public:
    OwnedHandle() = default;
    explicit OwnedHandle(HANDLE handle) : handle_(handle) {}
    ~OwnedHandle() { Reset(); }
    OwnedHandle(const OwnedHandle&) = delete;
    OwnedHandle& operator=(const OwnedHandle&) = delete;

    HANDLE Get() const { return handle_; }
    HANDLE* Put() { Reset(); return &handle_; }
    HANDLE Release() {
        HANDLE h = handle_;
        handle_ = nullptr;
        return h;
    }
    void Reset() {
        if (handle_ != nullptr && handle_ != INVALID_HANDLE_VALUE) {
            ::CloseHandle(handle_);
        }
        handle_ = nullptr;
    }

private:
    HANDLE handle_ = nullptr;
};

// A pipe whose write end the child inherits and whose read end stays here.
bool MakeChildPipe(OwnedHandle& read_end, OwnedHandle& write_end) {
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    if (::CreatePipe(read_end.Put(), write_end.Put(), &inherit, 0) == 0) {
        return false;
    }
    return ::SetHandleInformation(read_end.Get(), HANDLE_FLAG_INHERIT, 0) != 0;
}

std::string OwnPath() {
    std::string path(MAX_PATH, '\0');
    for (;;) {
        const DWORD length = ::GetModuleFileNameA(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (length == 0) {
            return {};
        }
        if (length < path.size()) {
            path.resize(length);
            return path;
        }
        path.resize(path.size() * 2);
    }
}

}  // namespace

std::string QuoteArgument(const std::string& arg) {
    if (!arg.empty() && arg.find_first_of(" \t\n\v\"") == std::string::npos) {
        return arg;
    }
    std::string quoted = "\"";
    std::size_t backslashes = 0;
    for (char c : arg) {
        if (c == '\\') {
            ++backslashes;
            continue;
        }
        // Backslashes before a quote are doubled, and the quote escaped.
        quoted.append(c == '"' ? backslashes * 2 + 1 : backslashes, '\\');
        backslashes = 0;
        quoted.push_back(c);
    }
    // Those before the closing quote are doubled too.
    quoted.append(backslashes * 2, '\\');
    quoted.push_back('"');
    return quoted;
}

UploadChild::UploadChild(const std::vector<std::string>& args, ChildNews& news, std::string& error)
    : news_(news) {
    OwnedHandle out_read, out_write, err_read, err_write;
    if (!MakeChildPipe(out_read, out_write) || !MakeChildPipe(err_read, err_write)) {
        error = "cannot make a pipe: " + WindowsErrorText(::GetLastError());
        return;
    }
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    OwnedHandle nul(::CreateFileA("NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                                  OPEN_EXISTING, 0, nullptr));
    const std::string program = OwnPath();
    if (program.empty()) {
        error = "cannot find this program's own path: " + WindowsErrorText(::GetLastError());
        return;
    }
    std::string command = QuoteArgument(program);
    for (const std::string& arg : args) {
        command += " " + QuoteArgument(arg);
    }
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = nul.Get();
    startup.hStdOutput = out_write.Get();
    startup.hStdError = err_write.Get();
    PROCESS_INFORMATION started{};
    // No console of its own and none shared: Ctrl+C and Ctrl+Break reach only
    // this process, which decides whether the upload is let finish or stopped.
    if (::CreateProcessA(program.c_str(), command.data(), nullptr, nullptr, TRUE, DETACHED_PROCESS, nullptr,
                         nullptr, &startup, &started) == 0) {
        error = "cannot start kivo-cli again (" + program + "): " + WindowsErrorText(::GetLastError());
        return;
    }
    ::CloseHandle(started.hThread);
    process_ = started.hProcess;
    // Only the child holds the write ends now: its end is the pipes' end.
    out_write.Reset();
    err_write.Reset();
    out_.read_end = out_read.Release();
    err_.read_end = err_read.Release();
    out_.reader = std::thread([this] { Read(out_); });
    err_.reader = std::thread([this] { Read(err_); });
}

UploadChild::~UploadChild() {
    if (process_ != nullptr && !waited_ &&
        ::WaitForSingleObject(static_cast<HANDLE>(process_), 0) == WAIT_TIMEOUT) {
        ::TerminateProcess(static_cast<HANDLE>(process_), static_cast<UINT>(kExitSoftware));
    }
    if (process_ != nullptr) {
        Wait();
    }
    for (Pipe* pipe : {&out_, &err_}) {
        if (pipe->reader.joinable()) {
            pipe->reader.join();
        }
        if (pipe->read_end != nullptr) {
            ::CloseHandle(static_cast<HANDLE>(pipe->read_end));
        }
    }
    if (process_ != nullptr) {
        ::CloseHandle(static_cast<HANDLE>(process_));
    }
}

void UploadChild::Read(Pipe& pipe) {
    char buffer[4096];
    for (;;) {
        DWORD got = 0;
        const bool read = ::ReadFile(static_cast<HANDLE>(pipe.read_end), buffer, sizeof buffer, &got, nullptr) != 0;
        std::lock_guard<std::mutex> lock(news_.mutex);
        if (read && got > 0) {
            pipe.text.append(buffer, got);
        }
        if (!read) {
            pipe.ended = true;  // ERROR_BROKEN_PIPE: the child closed its end
        }
        news_.fresh = true;
        news_.arrived.notify_all();
        if (!read) {
            return;
        }
    }
}

bool UploadChild::Take(std::string& out, std::string& err) {
    std::lock_guard<std::mutex> lock(news_.mutex);
    out += out_.text;
    err += err_.text;
    out_.text.clear();
    err_.text.clear();
    return !(out_.ended && err_.ended);
}

void UploadChild::Stop() {
    if (process_ != nullptr && !waited_) {
        // As Ctrl+C would have ended it: its end reads "stopped by Ctrl+C".
        ::TerminateProcess(static_cast<HANDLE>(process_), STATUS_CONTROL_C_EXIT);
    }
}

int UploadChild::Wait() {
    if (process_ == nullptr) {
        return 0;
    }
    if (!waited_) {
        ::WaitForSingleObject(static_cast<HANDLE>(process_), INFINITE);
        DWORD code = 0;
        ::GetExitCodeProcess(static_cast<HANDLE>(process_), &code);
        exit_code_ = static_cast<int>(code);
        waited_ = true;
    }
    return exit_code_;
}

}  // namespace kivo::cli
