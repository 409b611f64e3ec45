// A program that runs beside a test (a window manager, the window itself):
// started with its output in a file, waited for or stopped with SIGTERM, and
// never left running when the test ends.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

namespace kivo::test {

class ChildProcess {
public:
    // argv[0] is the program's path; `env` holds NAME=VALUE settings added
    // to the inherited environment; standard input is /dev/null.
    ChildProcess(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                 const std::string& output_file);
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    bool started() const { return pid_ > 0 || status_.has_value(); }
    // Its process id while it runs, else -1.
    pid_t pid() const { return pid_; }
    // Its exit status (or 128 + signal number) once it ended within
    // `timeout_ms`; nothing while it still runs.
    std::optional<int> WaitFor(int timeout_ms);
    // Sends SIGTERM (SIGKILL after 5 s) and returns the exit status.
    int Stop();

private:
    pid_t pid_ = -1;
    std::optional<int> status_;
};

}  // namespace kivo::test
