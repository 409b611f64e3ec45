// `kivo-cli upload --port A --port B ...` on Windows: the same file to every
// port at once, each port's upload in a kivo-cli.exe of its own
// (upload_child_windows.h) whose JSON lines tell this one how it goes. Exit
// status 0 only when every upload succeeded, else that of the first failure
// in the order given; after Ctrl+C, 130.
#include "tools/kivo-cli/upload_to_many.h"

#include <windows.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tools/kivo-cli/console.h"
#include "tools/kivo-cli/exit_codes.h"
#include "tools/kivo-cli/json_progress.h"
#include "tools/kivo-cli/json_writer.h"
#include "tools/kivo-cli/many_display.h"
#include "tools/kivo-cli/port_upload_state.h"
#include "tools/kivo-cli/upload_child_windows.h"
#include "tools/kivo-cli/upload_inputs.h"
#include "tools/kivo-cli/upload_port.h"

namespace kivo::cli {
namespace {

std::atomic<bool> g_stop_pressed{false};

BOOL WINAPI OnStopKey(DWORD event) {
    if (event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT) {
        // The children, on the same console, get the key too and stop their
        // uploads; this process waits for them and reports.
        g_stop_pressed = true;
        return TRUE;
    }
    return FALSE;
}

// Ctrl+C and Ctrl+Break taken while the children run, given back after.
class StopKeys {
public:
    StopKeys() { ::SetConsoleCtrlHandler(OnStopKey, TRUE); }
    ~StopKeys() { ::SetConsoleCtrlHandler(OnStopKey, FALSE); }
    StopKeys(const StopKeys&) = delete;
    StopKeys& operator=(const StopKeys&) = delete;
};

// The run-time's text mode ends the children's lines with CR LF.
std::string WithoutCarriageReturns(std::string text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        if (c != '\r') out.push_back(c);
    }
    return out;
}

// The last line of what a child wrote on standard error, without the
// program's name.
std::string LastLine(const std::string& text) {
    std::size_t end = text.find_last_not_of('\n');
    if (end == std::string::npos) {
        return {};
    }
    const std::size_t begin = text.rfind('\n', end);
    const std::size_t first = begin == std::string::npos ? 0 : begin + 1;
    std::string line = text.substr(first, end + 1 - first);
    if (line.rfind("kivo-cli: ", 0) == 0) {
        line.erase(0, 10);
    }
    return line;
}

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

    StopKeys stop;
    g_stop_pressed = false;
    ManyDisplay display(stderr, StandardErrorIsTerminal());
    ChildNews news;
    std::vector<Running> running(ports.size());
    for (std::size_t i = 0; i < ports.size(); ++i) {
        std::string error;
        running[i].child = std::make_unique<UploadChild>(ChildArguments(o, ports[i].port, file), news, error);
        if (!running[i].child->Started()) {
            ports[i].ended = true;
            ports[i].exit_status = kExitSoftware;
            ports[i].message = error;
            running[i].child.reset();
        }
    }

    for (;;) {
        bool any = false;
        for (const Running& r : running) {
            any = any || r.child != nullptr;
        }
        if (!any) {
            break;
        }
        {
            std::unique_lock<std::mutex> lock(news.mutex);
            news.arrived.wait_for(lock, std::chrono::milliseconds(100), [&news] { return news.fresh; });
            news.fresh = false;
        }
        for (std::size_t i = 0; i < running.size(); ++i) {
            Running& r = running[i];
            if (!r.child) continue;
            PortUploadState& p = ports[i];
            std::string out;
            std::string err;
            const bool open = r.child->Take(out, err);
            r.out += WithoutCarriageReturns(std::move(out));
            r.err += WithoutCarriageReturns(std::move(err));
            if (r.err.size() > 4096) r.err.erase(0, r.err.size() - 4096);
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
            // Both pipes at their end: the child has ended, or is about to.
            if (!open) {
                if (!r.out.empty() && p.TakeLine(r.out) && o.json) {
                    WriteJsonLine(stdout, r.out);  // a last line without its line feed
                }
                p.End(r.child->Wait(), LastLine(r.err));
                display.Ended(p);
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
    if (g_stop_pressed) {
        exit_status = 130;  // as SIGINT's on Linux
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
