#include "tools/kivo-cli/stop_signals.h"

#include <sys/signalfd.h>
#include <unistd.h>

namespace kivo::cli {

StopSignals::StopSignals() {
    sigset_t stop;
    sigemptyset(&stop);
    sigaddset(&stop, SIGINT);
    sigaddset(&stop, SIGTERM);
    sigaddset(&stop, SIGHUP);
    ::sigprocmask(SIG_BLOCK, &stop, &previous_);
    fd_.Reset(::signalfd(-1, &stop, SFD_CLOEXEC | SFD_NONBLOCK));
}

StopSignals::~StopSignals() {
    fd_.Reset();
    // A signal still pending is delivered as the mask comes off, as it would
    // have been without us.
    ::sigprocmask(SIG_SETMASK, &previous_, nullptr);
}

int StopSignals::Take() {
    signalfd_siginfo info{};
    if (::read(fd_.Get(), &info, sizeof info) != static_cast<ssize_t>(sizeof info)) {
        return 0;
    }
    return static_cast<int>(info.ssi_signo);
}

}  // namespace kivo::cli
