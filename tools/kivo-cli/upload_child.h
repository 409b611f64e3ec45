// One port's upload in a process of its own: kivo-cli runs itself
// (/proc/self/exe) with that one port and --json, so that ports never share a
// handle or the platform's state. Its standard output (the JSON lines) and
// standard error come back through pipes; the process is reaped by Wait(),
// or, if it is still running when this object goes, stopped and reaped then.
#pragma once

#include <signal.h>
#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/posix/unique_fd.h"
#include "tools/kivo-cli/child_status.h"

namespace kivo::cli {

class UploadChild {
public:
    // Starts `args` (argv[1] onwards) with this program in a process group
    // of its own (the terminal's Ctrl+C does not reach it), signals unblocked
    // and SIGINT, SIGTERM and SIGPIPE at their defaults. On failure pid() is
    // -1 and `error` says why.
    UploadChild(const std::vector<std::string>& args, std::string& error);
    ~UploadChild();
    UploadChild(const UploadChild&) = delete;
    UploadChild& operator=(const UploadChild&) = delete;

    pid_t pid() const { return pid_; }
    // The read ends; -1 once closed.
    int out_fd() const { return out_.Get(); }
    int err_fd() const { return err_.Get(); }

    // Reads what the pipe has; appends it to `text`. Returns false at its end
    // (or on an error), and closes it then.
    bool ReadOut(std::string& text) { return ReadInto(out_, text); }
    bool ReadErr(std::string& text) { return ReadInto(err_, text); }

    void Signal(int signal_number) const;

    // Waits for the process to end and reaps it; its wait status.
    int Wait();
    // The wait status once reaped.
    std::optional<int> status() const { return status_; }

private:
    static bool ReadInto(win::posix::UniqueFd& fd, std::string& text);

    pid_t pid_ = -1;
    std::optional<int> status_;
    win::posix::UniqueFd out_;
    win::posix::UniqueFd err_;
};

}  // namespace kivo::cli
