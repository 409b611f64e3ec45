// `kivo-cli upload` to several ports on Linux: each port's upload in a
// kivo-cli of its own (upload_child.h), at most --jobs at once, their pipes
// and the stop signals read with poll.
#include "tools/kivo-cli/upload_to_many.h"

#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "tools/kivo-cli/many_display.h"
#include "tools/kivo-cli/many_run.h"
#include "tools/kivo-cli/port_upload_state.h"
#include "tools/kivo-cli/stop_signals.h"
#include "tools/kivo-cli/upload_child.h"

namespace kivo::cli {
namespace {

struct Running {
    std::unique_ptr<UploadChild> child;
    ChildOutput output;
};

std::string SignalName(int sig) {
    switch (sig) {
    case SIGINT: return "Ctrl+C (SIGINT)";
    case SIGTERM: return "SIGTERM";
    case SIGHUP: return "SIGHUP";
    default: return "signal " + std::to_string(sig);
    }
}

}  // namespace

int RunUploadToMany(const UploadOptions& o, const Settings& settings) {
    ManyRun run;
    if (const int status = PlanManyPorts(o, settings, run); status != 0) {
        return status;
    }

    StopSignals stop;
    ManyDisplay display(stderr, ::isatty(STDERR_FILENO) == 1);
    ManySchedule schedule(run.ports.size(), o.jobs);
    std::vector<Running> running(run.ports.size());
    const auto start_more = [&] {
        while (const std::optional<std::size_t> next = schedule.NextToStart()) {
            PortUploadState& port = run.ports[*next];
            port.Start();
            std::string error;
            running[*next].child = std::make_unique<UploadChild>(ChildArguments(o, port.port, run.file), error);
            if (running[*next].child->pid() < 0) {
                running[*next].child.reset();
                NotStartable(port, error, schedule, display);
            }
        }
    };

    for (;;) {
        start_more();
        if (schedule.Done()) {
            break;
        }
        std::vector<pollfd> fds;
        std::vector<std::pair<std::size_t, bool>> owners;  // port, standard output?
        for (std::size_t i = 0; i < running.size(); ++i) {
            if (!running[i].child) continue;
            if (running[i].child->out_fd() >= 0) {
                fds.push_back({running[i].child->out_fd(), POLLIN, 0});
                owners.emplace_back(i, true);
            }
            if (running[i].child->err_fd() >= 0) {
                fds.push_back({running[i].child->err_fd(), POLLIN, 0});
                owners.emplace_back(i, false);
            }
        }
        if (stop.fd() >= 0) {
            fds.push_back({stop.fd(), POLLIN, 0});
        }
        const int ready = ::poll(fds.data(), fds.size(), 100);
        if (ready < 0 && errno != EINTR) {
            break;
        }
        for (std::size_t k = 0; k < owners.size(); ++k) {
            if (fds[k].revents == 0) continue;
            const auto [i, is_out] = owners[k];
            Running& r = running[i];
            if (is_out) {
                r.child->ReadOut(r.output.out);
            } else {
                r.child->ReadErr(r.output.err);
            }
            TakeChildOutput(o, run.ports[i], r.output, display);
        }
        if (stop.fd() >= 0 && fds.back().revents != 0) {
            if (const int sig = stop.Take(); sig != 0) {
                // A hang-up leaves no one to let the uploads finish for.
                const ManySchedule::Stop step =
                    TakeStop(run, schedule, display, SignalName(sig), 128 + sig, sig == SIGHUP);
                if (step == ManySchedule::Stop::All) {
                    for (const Running& r : running) {
                        if (r.child) r.child->Signal(SIGTERM);
                    }
                }
            }
        }
        // A child whose pipes are both at their end has ended, or is about to.
        for (std::size_t i = 0; i < running.size(); ++i) {
            Running& r = running[i];
            if (r.child && r.child->out_fd() < 0 && r.child->err_fd() < 0) {
                EndChild(o, run.ports[i], r.output, r.child->Wait(), display);
                r.child.reset();
                schedule.Ended();
            }
        }
        display.Update(run.ports);
    }
    return FinishManyPorts(o, run, display);
}

}  // namespace kivo::cli
