#include <windows.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "core/windows_error_text.h"
#include "tools/kivo-cli/command_line_quote.h"
#include "tools/kivo-cli/exit_codes.h"
#include "tools/kivo-cli/upload_child.h"

namespace kivo::cli {

// What the children's reader threads tell the loop that waits for them:
// that some output arrived, or a pipe ended.
struct ChildEvents::State {
    std::mutex mutex;
    std::condition_variable arrived;
    bool fresh = false;  // guarded by mutex
    int presses_seen = 0;
    bool gone_seen = false;
};

struct UploadChild::State {
    struct Pipe {
        HANDLE read_end = nullptr;
        std::string text;    // guarded by the events' mutex
        bool ended = false;  // guarded by the events' mutex
        std::thread reader;
    };
    explicit State(ChildEvents::State& e) : events(e) {}
    void Read(Pipe& pipe);

    ChildEvents::State& events;
    HANDLE process = nullptr;
    bool waited = false;
    int exit_code = 0;
    Pipe out;
    Pipe err;
};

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

UploadChild::UploadChild(const std::vector<std::string>& args, ChildEvents& events, std::string& error)
    : state_(std::make_unique<State>(*events.state_)) {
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
    State& s = *state_;
    s.process = started.hProcess;
    // Only the child holds the write ends now: its end is the pipes' end.
    out_write.Reset();
    err_write.Reset();
    s.out.read_end = out_read.Release();
    s.err.read_end = err_read.Release();
    s.out.reader = std::thread([&s] { s.Read(s.out); });
    s.err.reader = std::thread([&s] { s.Read(s.err); });
}

UploadChild::~UploadChild() {
    State& s = *state_;
    if (s.process != nullptr && !s.waited && ::WaitForSingleObject(s.process, 0) == WAIT_TIMEOUT) {
        ::TerminateProcess(s.process, static_cast<UINT>(kExitSoftware));
    }
    if (s.process != nullptr) {
        Wait();
    }
    for (State::Pipe* pipe : {&s.out, &s.err}) {
        if (pipe->reader.joinable()) {
            pipe->reader.join();
        }
        if (pipe->read_end != nullptr) {
            ::CloseHandle(pipe->read_end);
        }
    }
    if (s.process != nullptr) {
        ::CloseHandle(s.process);
    }
}

void UploadChild::State::Read(Pipe& pipe) {
    char buffer[4096];
    for (;;) {
        DWORD got = 0;
        const bool read = ::ReadFile(pipe.read_end, buffer, sizeof buffer, &got, nullptr) != 0;
        std::lock_guard<std::mutex> lock(events.mutex);
        if (read && got > 0) {
            pipe.text.append(buffer, got);
        }
        if (!read) {
            pipe.ended = true;  // ERROR_BROKEN_PIPE: the child closed its end
        }
        events.fresh = true;
        events.arrived.notify_all();
        if (!read) {
            return;
        }
    }
}

bool UploadChild::Started() const {
    return state_->process != nullptr;
}

namespace {

// The run-time's text mode ends the children's lines with CR LF.
void AppendWithoutCarriageReturns(std::string& to, const std::string& text) {
    for (char c : text) {
        if (c != '\r') to.push_back(c);
    }
}

}  // namespace

bool UploadChild::Take(std::string& out, std::string& err) {
    State& s = *state_;
    std::lock_guard<std::mutex> lock(s.events.mutex);
    AppendWithoutCarriageReturns(out, s.out.text);
    AppendWithoutCarriageReturns(err, s.err.text);
    s.out.text.clear();
    s.err.text.clear();
    return !(s.out.ended && s.err.ended);
}

void UploadChild::Stop() {
    if (state_->process != nullptr && !state_->waited) {
        // As Ctrl+C would have ended it: its end reads "stopped by Ctrl+C".
        ::TerminateProcess(state_->process, STATUS_CONTROL_C_EXIT);
    }
}

int UploadChild::Wait() {
    State& s = *state_;
    if (s.process == nullptr) {
        return 0;
    }
    if (!s.waited) {
        ::WaitForSingleObject(s.process, INFINITE);
        DWORD code = 0;
        ::GetExitCodeProcess(s.process, &code);
        s.exit_code = static_cast<int>(code);
        s.waited = true;
    }
    return s.exit_code;
}

namespace {

std::atomic<int> g_stop_presses{0};       // Ctrl+C and Ctrl+Break so far
std::atomic<bool> g_console_gone{false};  // the console is closing, or the session ending
std::atomic<bool> g_children_stopped{false};

BOOL WINAPI OnStopKey(DWORD event) {
    if (event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT) {
        ++g_stop_presses;
        return TRUE;
    }
    if (event == CTRL_CLOSE_EVENT || event == CTRL_LOGOFF_EVENT || event == CTRL_SHUTDOWN_EVENT) {
        // The system ends this process once the handler returns: first the
        // run stops the children, so that none is left running unseen.
        g_console_gone = true;
        for (int i = 0; i < 40 && !g_children_stopped; ++i) {
            ::Sleep(100);
        }
        return TRUE;
    }
    return FALSE;
}

}  // namespace

ChildEvents::ChildEvents() : state_(std::make_unique<State>()) {
    g_stop_presses = 0;
    g_console_gone = false;
    g_children_stopped = false;
    ::SetConsoleCtrlHandler(OnStopKey, TRUE);
}

ChildEvents::~ChildEvents() {
    // The children were ended and waited for before this goes.
    g_children_stopped = true;
    ::SetConsoleCtrlHandler(OnStopKey, FALSE);
}

void ChildEvents::Wait(const std::vector<UploadChild*>& /*children*/, int timeout_ms) {
    std::unique_lock<std::mutex> lock(state_->mutex);
    state_->arrived.wait_for(lock, std::chrono::milliseconds(timeout_ms), [this] {
        return state_->fresh || g_stop_presses != state_->presses_seen || (g_console_gone && !state_->gone_seen);
    });
    state_->fresh = false;
}

std::vector<StopRequest> ChildEvents::TakeStops() {
    std::vector<StopRequest> stops;
    // Presses that came together count one by one; 130 as SIGINT's on Linux.
    for (const int presses = g_stop_presses; state_->presses_seen < presses; ++state_->presses_seen) {
        stops.push_back({"Ctrl+C", 130, false});
    }
    if (g_console_gone && !state_->gone_seen) {
        state_->gone_seen = true;
        stops.push_back({"the console closing", 130, true});
    }
    return stops;
}

}  // namespace kivo::cli
