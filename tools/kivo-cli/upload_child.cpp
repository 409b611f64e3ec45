#include "tools/kivo-cli/upload_child.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

extern char** environ;

namespace kivo::cli {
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

bool MakePipe(win::posix::UniqueFd& read_end, win::posix::UniqueFd& write_end) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) {
        return false;
    }
    read_end.Reset(fds[0]);
    write_end.Reset(fds[1]);
    return true;
}

}  // namespace

UploadChild::UploadChild(const std::vector<std::string>& args, std::string& error) {
    win::posix::UniqueFd out_write;
    win::posix::UniqueFd err_write;
    if (!MakePipe(out_, out_write) || !MakePipe(err_, err_write)) {
        error = std::string("cannot make a pipe: ") + std::strerror(errno);
        return;
    }
    SpawnAttributes s;
    sigset_t none;
    sigemptyset(&none);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGINT);
    sigaddset(&defaults, SIGTERM);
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
    const int spawn_error = ::posix_spawn(&pid_, "/proc/self/exe", &s.actions, &s.attr, argv.data(), environ);
    if (spawn_error != 0) {
        pid_ = -1;
        error = std::string("cannot start kivo-cli again (/proc/self/exe): ") + std::strerror(spawn_error);
        out_.Reset();
        err_.Reset();
    }
}

UploadChild::~UploadChild() {
    if (pid_ > 0 && !status_) {
        Signal(SIGTERM);
        Wait();
    }
}

bool UploadChild::ReadInto(win::posix::UniqueFd& fd, std::string& text) {
    if (!fd.IsValid()) {
        return false;
    }
    char buffer[4096];
    ssize_t n;
    do {
        n = ::read(fd.Get(), buffer, sizeof buffer);
    } while (n < 0 && errno == EINTR);
    if (n <= 0) {
        fd.Reset();
        return false;
    }
    text.append(buffer, static_cast<std::size_t>(n));
    return true;
}

void UploadChild::Signal(int signal_number) const {
    if (pid_ > 0 && !status_) {
        ::kill(pid_, signal_number);
    }
}

int UploadChild::Wait() {
    if (status_) {
        return *status_;
    }
    if (pid_ <= 0) {
        status_ = 0;
        return 0;
    }
    int status = 0;
    pid_t got;
    do {
        got = ::waitpid(pid_, &status, 0);
    } while (got < 0 && errno == EINTR);
    status_ = got == pid_ ? status : 0;
    return *status_;
}

}  // namespace kivo::cli
