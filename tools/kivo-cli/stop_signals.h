// While several uploads run, Ctrl-C (SIGINT), SIGTERM and a hang-up
// (SIGHUP) must not end kivo-cli before its children: they are blocked and
// read from a signalfd instead, so that the loop decides what they do and
// still reaps every child. The signal mask is restored when this goes.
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
    // The signal that arrived (SIGINT, SIGTERM or SIGHUP), or 0.
    int Take();

private:
    sigset_t previous_{};
    win::posix::UniqueFd fd_;
};

}  // namespace kivo::cli
