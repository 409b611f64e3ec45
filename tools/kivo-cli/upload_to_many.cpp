#include "tools/kivo-cli/upload_to_many.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "tools/kivo-cli/exit_codes.h"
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

}  // namespace

int RunUploadToMany(const UploadOptions& o, const Settings& settings) {
    std::string file;
    std::vector<PortUploadState> ports;
    if (const int status = PlanManyPorts(o, settings, file, ports); status != 0) {
        return status;
    }

    StopSignals stop;
    ManyDisplay display(stderr, ::isatty(STDERR_FILENO) == 1);
    std::vector<Running> running(ports.size());
    for (std::size_t i = 0; i < ports.size(); ++i) {
        std::string error;
        running[i].child = std::make_unique<UploadChild>(ChildArguments(o, ports[i].port, file), error);
        if (running[i].child->pid() < 0) {
            ports[i].ended = true;
            ports[i].exit_status = kExitSoftware;
            ports[i].message = error;
            running[i].child.reset();
        }
    }

    int stop_signal = 0;
    for (;;) {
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
        if (fds.empty()) {
            break;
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
            TakeChildOutput(o, ports[i], r.output, display);
        }
        if (stop.fd() >= 0 && fds.back().revents != 0) {
            if (const int sig = stop.Take(); sig != 0) {
                stop_signal = sig;
                for (const Running& r : running) {
                    if (r.child) r.child->Signal(sig);
                }
            }
        }
        // A child whose pipes are both at their end has ended, or is about to.
        for (std::size_t i = 0; i < running.size(); ++i) {
            Running& r = running[i];
            if (r.child && r.child->out_fd() < 0 && r.child->err_fd() < 0) {
                EndChild(o, ports[i], r.output, r.child->Wait(), display);
                r.child.reset();
            }
        }
        display.Update(ports);
    }
    return FinishManyPorts(o, ports, display, stop_signal != 0 ? 128 + stop_signal : 0);
}

}  // namespace kivo::cli
