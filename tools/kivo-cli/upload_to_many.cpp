#include "tools/kivo-cli/upload_to_many.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tools/kivo-cli/exit_codes.h"
#include "tools/kivo-cli/json_progress.h"
#include "tools/kivo-cli/json_writer.h"
#include "tools/kivo-cli/many_display.h"
#include "tools/kivo-cli/port_upload_state.h"
#include "tools/kivo-cli/stop_signals.h"
#include "tools/kivo-cli/upload_child.h"
#include "tools/kivo-cli/upload_inputs.h"
#include "tools/kivo-cli/upload_port.h"

namespace kivo::cli {
namespace {

// The last line of what a child wrote on standard error, without the
// program's name.
std::string LastLine(const std::string& text) {
    std::size_t end = text.find_last_not_of('\n');
    if (end == std::string::npos) {
        return {};
    }
    const std::size_t begin = text.rfind('\n', end);
    std::string line = text.substr(begin == std::string::npos ? 0 : begin + 1, end + 1 - (begin == std::string::npos ? 0 : begin + 1));
    if (line.rfind("kivo-cli: ", 0) == 0) {
        line.erase(0, 10);
    }
    return line;
}

// A summary object for a run that stopped before any upload began.
int RefuseAll(const UploadOptions& o, int status, const std::string& message) {
    std::cerr << "kivo-cli: " << message << "\n";
    if (o.json) {
        WriteJsonLine(stdout, JsonObject()
                                  .Add("event", "summary")
                                  .Add("exit_status", status)
                                  .Add("message", message)
                                  .AddRaw("ports", "[]")
                                  .Text());
    }
    return status;
}

// The arguments of one port's child: everything as given, with that port.
std::vector<std::string> ChildArguments(const UploadOptions& o, const std::string& port, const std::string& file) {
    std::vector<std::string> args = {"upload", "--port=" + port, "--kind", std::to_string(o.kind),
                                     "--baud", std::to_string(o.baud), "--json"};
    if (o.no_log) {
        args.push_back("--no-log");
    }
    args.push_back("--");  // the file's name may begin with a dash
    args.push_back(file);
    return args;
}

struct Running {
    std::unique_ptr<UploadChild> child;
    std::string out;  // standard output not yet taken as lines
    std::string err;  // the end of its standard error
};

}  // namespace

int RunUploadToMany(const UploadOptions& o, const Settings& settings) {
    const std::string file = AbsoluteInputPath(o.file);
    std::string message;
    if (const int status = CheckUploadInputs(o, file, settings, message); status != 0) {
        return RefuseAll(o, status, message);
    }

    // Every port is looked at before any upload begins: a bad one, or one
    // given twice, stops the run with nothing sent anywhere.
    std::vector<PortUploadState> ports;
    std::map<std::string, std::string> seen;  // identity -> the port as given
    for (const std::string& given : o.ports) {
        std::string problem;
        const std::optional<UploadPort> port = ResolveUploadPort(given, problem);
        if (!port) {
            return RefuseAll(o, kExitUsage, "--port " + given + ": " + problem);
        }
        const auto [it, fresh] = seen.emplace(PortIdentity(*port), given);
        if (!fresh) {
            return RefuseAll(o, kExitUsage,
                             it->second == given ? "--port " + given + " is given twice"
                                                 : "--port " + given + " is the same port as --port " + it->second);
        }
        PortUploadState state;
        state.port = given;
        state.device = port->device;
        state.display = port->display;
        ports.push_back(std::move(state));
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
            PortUploadState& p = ports[i];
            if (!is_out) {
                r.child->ReadErr(r.err);
                if (r.err.size() > 4096) r.err.erase(0, r.err.size() - 4096);
                continue;
            }
            r.child->ReadOut(r.out);
            for (std::size_t nl; (nl = r.out.find('\n')) != std::string::npos;) {
                const std::string line = r.out.substr(0, nl);
                r.out.erase(0, nl + 1);
                const std::string before = p.stage;
                if (p.TakeLine(line)) {
                    if (o.json) {
                        WriteJsonLine(stdout, line);  // already tagged with its port
                    }
                    if (p.stage != before) {
                        display.StageChanged(p);
                    }
                }
            }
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
                if (!r.out.empty() && ports[i].TakeLine(r.out) && o.json) {
                    WriteJsonLine(stdout, r.out);  // a last line without its line feed
                }
                ports[i].End(r.child->Wait(), LastLine(r.err));
                display.Ended(ports[i]);
                r.child.reset();
            }
        }
        display.Update(ports);
    }
    display.Update(ports, true);

    int exit_status = 0;
    for (const auto& p : ports) {
        if (!p.Succeeded()) {
            exit_status = p.exit_status;
            break;
        }
    }
    if (stop_signal != 0) {
        exit_status = 128 + stop_signal;
    }
    display.Summary(ports, exit_status);
    if (o.json) {
        JsonArray list;
        int succeeded = 0;
        for (const auto& p : ports) {
            JsonObject item;
            item.Add("port", p.port);
            if (p.device.empty()) item.AddNull("device"); else item.Add("device", p.device);
            if (p.result) item.Add("result", *p.result); else item.AddNull("result");
            item.Add("exit_status", p.exit_status).Add("seconds", p.seconds).Add("message", p.message);
            list.Add(item);
            succeeded += p.Succeeded() ? 1 : 0;
        }
        WriteJsonLine(stdout, JsonObject()
                                  .Add("event", "summary")
                                  .Add("exit_status", exit_status)
                                  .Add("succeeded", succeeded)
                                  .Add("failed", static_cast<int>(ports.size()) - succeeded)
                                  .AddRaw("ports", list.Text())
                                  .Text());
    }
    return exit_status;
}

}  // namespace kivo::cli
