#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/signalfd.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>

#include "platform/posix/unique_fd.h"
#include "tools/kivo-cli/upload_child.h"

extern char** environ;

namespace kivo::cli {

using win::posix::UniqueFd;

struct UploadChild::State {
    pid_t pid = -1;
    std::optional<int> status;  // the wait status once reaped
    UniqueFd out;               // read ends; invalid once at their end
    UniqueFd err;
};

struct ChildEvents::State {
    sigset_t previous{};
    UniqueFd signals;  // the stop signals, as a signalfd
};

namespace {

// posix_spawn's attributes and file actions, released on every path.
struct SpawnAttributes {
    posix_spawnattr_t attr;
    posix_spawn_file_actions_t actions;
    SpawnAttributes() {
        posix_spawnattr_init(&attr);
        posix_spawn_file_actions_init(&actions);
    }
    ~SpawnAttributes() {
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attr);
    }
    SpawnAttributes(const SpawnAttributes&) = delete;
    SpawnAttributes& operator=(const SpawnAttributes&) = delete;
};

// A pipe whose read end stays here (not blocking: read until it has no
// more) and whose write end the child gets as it is.
bool MakePipe(UniqueFd& read_end, UniqueFd& write_end) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) {
        return false;
    }
    read_end.Reset(fds[0]);
    write_end.Reset(fds[1]);
    return ::fcntl(fds[0], F_SETFL, ::fcntl(fds[0], F_GETFL) | O_NONBLOCK) == 0;
}

// Reads what the pipe has onto `text`; closes it at its end (or on an error).
void Drain(UniqueFd& fd, std::string& text) {
    while (fd.IsValid()) {
        char buffer[4096];
        const ssize_t n = ::read(fd.Get(), buffer, sizeof buffer);
        if (n > 0) {
            text.append(buffer, static_cast<std::size_t>(n));
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            return;
        } else {
            fd.Reset();
        }
    }
}

sigset_t StopSignals() {
    sigset_t stop;
    sigemptyset(&stop);
    sigaddset(&stop, SIGINT);
    sigaddset(&stop, SIGTERM);
    sigaddset(&stop, SIGHUP);
    return stop;
}

std::string SignalName(int sig) {
    switch (sig) {
    case SIGINT: return "Ctrl+C (SIGINT)";
    case SIGTERM: return "SIGTERM";
    case SIGHUP: return "SIGHUP";
    default: return "signal " + std::to_string(sig);
    }
}

}  // namespace

UploadChild::UploadChild(const std::vector<std::string>& args, ChildEvents& /*events*/, std::string& error)
    : state_(std::make_unique<State>()) {
    UniqueFd out_write;
    UniqueFd err_write;
    if (!MakePipe(state_->out, out_write) || !MakePipe(state_->err, err_write)) {
        error = std::string("cannot make a pipe: ") + std::strerror(errno);
        return;
    }
    SpawnAttributes s;
    sigset_t none;
    sigemptyset(&none);
    sigset_t defaults = StopSignals();
    sigaddset(&defaults, SIGPIPE);
    posix_spawnattr_setsigmask(&s.attr, &none);
    posix_spawnattr_setsigdefault(&s.attr, &defaults);
    // A process group of its own: Ctrl+C on the terminal reaches only this
    // process, which decides whether the upload is let finish or stopped.
    posix_spawnattr_setpgroup(&s.attr, 0);
    posix_spawnattr_setflags(&s.attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETPGROUP);
    posix_spawn_file_actions_addopen(&s.actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&s.actions, out_write.Get(), STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&s.actions, err_write.Get(), STDERR_FILENO);

    std::vector<std::string> texts = {"kivo-cli"};
    texts.insert(texts.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& t : texts) {
        argv.push_back(t.data());
    }
    argv.push_back(nullptr);
    const int spawn_error =
        ::posix_spawn(&state_->pid, "/proc/self/exe", &s.actions, &s.attr, argv.data(), environ);
    if (spawn_error != 0) {
        state_->pid = -1;
        error = std::string("cannot start kivo-cli again (/proc/self/exe): ") + std::strerror(spawn_error);
        state_->out.Reset();
        state_->err.Reset();
    }
}

UploadChild::~UploadChild() {
    if (state_->pid > 0 && !state_->status) {
        Stop();
        Wait();
    }
}

bool UploadChild::Started() const {
    return state_->pid > 0;
}

bool UploadChild::Take(std::string& out, std::string& err) {
    Drain(state_->out, out);
    Drain(state_->err, err);
    return state_->out.IsValid() || state_->err.IsValid();
}

void UploadChild::Stop() {
    if (state_->pid > 0 && !state_->status) {
        ::kill(state_->pid, SIGTERM);
    }
}

int UploadChild::Wait() {
    if (state_->status) {
        return *state_->status;
    }
    if (state_->pid <= 0) {
        state_->status = 0;
        return 0;
    }
    int status = 0;
    pid_t got;
    do {
        got = ::waitpid(state_->pid, &status, 0);
    } while (got < 0 && errno == EINTR);
    state_->status = got == state_->pid ? status : 0;
    return *state_->status;
}

// The stop signals are blocked and read from a signalfd instead, so that
// the loop decides what they do and still reaps every child.
ChildEvents::ChildEvents() : state_(std::make_unique<State>()) {
    const sigset_t stop = StopSignals();
    ::sigprocmask(SIG_BLOCK, &stop, &state_->previous);
    state_->signals.Reset(::signalfd(-1, &stop, SFD_CLOEXEC | SFD_NONBLOCK));
}

ChildEvents::~ChildEvents() {
    state_->signals.Reset();
    // A signal still pending is delivered as the mask comes off, as it would
    // have been without us.
    ::sigprocmask(SIG_SETMASK, &state_->previous, nullptr);
}

void ChildEvents::Wait(const std::vector<UploadChild*>& children, int timeout_ms) {
    std::vector<pollfd> fds;
    for (const UploadChild* child : children) {
        for (const UniqueFd* fd : {&child->state_->out, &child->state_->err}) {
            if (fd->IsValid()) fds.push_back({fd->Get(), POLLIN, 0});
        }
    }
    if (state_->signals.IsValid()) {
        fds.push_back({state_->signals.Get(), POLLIN, 0});
    }
    ::poll(fds.data(), fds.size(), timeout_ms);  // EINTR: as good as a wake-up
}

std::vector<StopRequest> ChildEvents::TakeStops() {
    std::vector<StopRequest> stops;
    signalfd_siginfo info{};
    while (state_->signals.IsValid() &&
           ::read(state_->signals.Get(), &info, sizeof info) == static_cast<ssize_t>(sizeof info)) {
        const int sig = static_cast<int>(info.ssi_signo);
        // A hang-up leaves no one to let the uploads finish for.
        stops.push_back({SignalName(sig), 128 + sig, sig == SIGHUP});
    }
    return stops;
}

}  // namespace kivo::cli
