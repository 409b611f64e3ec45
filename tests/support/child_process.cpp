#include "tests/support/child_process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "tests/support/run_process.h"

namespace kivo::test {
namespace {

int StatusOf(int status) { return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status); }

}  // namespace

ChildProcess::ChildProcess(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                           const std::string& output_file) {
    std::vector<std::string> args = argv;
    const std::vector<char*> c_argv = ExecPointers(args);
    std::vector<std::string> env_texts = MergedEnvironment(env);
    const std::vector<char*> envp = ExecPointers(env_texts);
    pid_ = ::fork();
    if (pid_ == 0) {
        const int out = ::open(output_file.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
        const int in = ::open("/dev/null", O_RDONLY);
        ::dup2(in, STDIN_FILENO);
        ::dup2(out, STDOUT_FILENO);
        ::dup2(out, STDERR_FILENO);
        ::execve(c_argv[0], c_argv.data(), envp.data());
        ::_exit(127);
    }
}

ChildProcess::~ChildProcess() { Stop(); }

std::optional<int> ChildProcess::WaitFor(int timeout_ms) {
    if (status_.has_value() || pid_ <= 0) return status_;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    for (;;) {
        int status = 0;
        if (::waitpid(pid_, &status, WNOHANG) == pid_) {
            pid_ = -1;
            status_ = StatusOf(status);
            return status_;
        }
        if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

int ChildProcess::Stop() {
    if (pid_ > 0) {
        ::kill(pid_, SIGTERM);
        if (!WaitFor(5000).has_value()) {
            ::kill(pid_, SIGKILL);
            int status = 0;
            ::waitpid(pid_, &status, 0);
            pid_ = -1;
            status_ = StatusOf(status);
        }
    }
    return status_.value_or(-1);
}

}  // namespace kivo::test
