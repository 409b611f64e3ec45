// While several uploads run, Ctrl-C (SIGINT) and SIGTERM must not end
// kivo-cli before its children: they are blocked and read from a signalfd
// instead, so the loop can pass them on and still reap every child. The
// signal mask is restored when this goes.
#pragma once

#include <signal.h>

#include "platform/posix/unique_fd.h"

namespace kivo::cli {

class StopSignals {
public:
    StopSignals();
    ~StopSignals();
    StopSignals(const StopSignals&) = delete;
    StopSignals& operator=(const StopSignals&) = delete;

    // To poll for input; -1 when the signalfd could not be made.
    int fd() const { return fd_.Get(); }
    // The signal that arrived (SIGINT or SIGTERM), or 0.
    int Take();

private:
    sigset_t previous_{};
    win::posix::UniqueFd fd_;
};

}  // namespace kivo::cli
