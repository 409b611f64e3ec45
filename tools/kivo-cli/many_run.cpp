#include "tools/kivo-cli/many_run.h"

#include <algorithm>
#include <cstdio>
#include <iostream>
#include <map>
#include <optional>

#include "settings/display_text.h"
#include "tools/kivo-cli/exit_codes.h"
#include "tools/kivo-cli/json_progress.h"
#include "tools/kivo-cli/json_writer.h"
#include "tools/kivo-cli/upload_inputs.h"
#include "tools/kivo-cli/upload_port.h"

namespace kivo::cli {
namespace {

// How much of a child's standard error is kept: its last lines.
constexpr std::size_t kErrorTail = 4096;

// The last line of what a child wrote on standard error, without the
// program's name.
std::string LastLine(const std::string& text) {
    const std::size_t end = text.find_last_not_of('\n');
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

// A summary object for a run that stopped before any upload began.
int RefuseAll(const UploadOptions& o, int status, const std::string& message) {
    std::cerr << "kivo-cli: " << DisplayLines(message) << "\n";
    if (o.json) {
        WriteJsonLine(stdout, JsonObject()
                                  .Add("event", "summary")
                                  .Add("exit_status", status)
                                  .Add("message", message)
                                  .Add("reason", status == kExitNoInput ? "file"
                                                 : status == kExitConfig ? "no-answer-mask"
                                                                         : "usage")
                                  .AddRaw("ports", "[]")
                                  .Text());
    }
    return status;
}

}  // namespace

int PlanManyPorts(const UploadOptions& o, const Settings& settings, std::string& file,
                  std::vector<PortUploadState>& ports) {
    file = AbsoluteInputPath(o.file);
    std::string message;
    if (const int status = CheckUploadInputs(o, file, settings, message); status != 0) {
        return RefuseAll(o, status, message);
    }
    std::map<std::string, std::string> seen;  // identity -> the port as given
    for (const std::string& given : o.ports) {
        std::string problem;
        // Each port's own kivo-cli opens its device; here it is only looked at.
        const std::optional<UploadPort> port = LookUpUploadPort(given, problem);
        if (!port) {
            return RefuseAll(o, kExitUsage, "--port " + DisplayText(given) + ": " + problem);
        }
        const auto [it, fresh] = seen.emplace(PortIdentity(*port), given);
        if (!fresh) {
            return RefuseAll(o, kExitUsage,
                             it->second == given ? "--port " + DisplayText(given) + " is given twice"
                                                 : "--port " + DisplayText(given) + " is the same port as --port " +
                                                       DisplayText(it->second));
        }
        PortUploadState state;
        state.port = given;
        state.device = port->device;
        state.display = port->display;
        state.engine = port->engine;
        ports.push_back(std::move(state));
    }
    // Plain USB takes the first USB printer found, which may be one that a
    // USB:SERIAL names as well.
    const auto usb_any = seen.find("USB");
    const auto usb_serial = std::find_if(seen.begin(), seen.end(),
                                         [](const auto& entry) { return entry.first.rfind("usb ", 0) == 0; });
    if (usb_any != seen.end() && usb_serial != seen.end()) {
        ports.clear();
        return RefuseAll(o, kExitUsage,
                         "--port " + DisplayText(usb_any->second) + " reaches the first USB printer found, which may be "
                         "the one --port " + DisplayText(usb_serial->second) +
                         " names: give each USB printer by its serial number (USB:SERIAL)");
    }
    // The command line is whole; then the file against each port's link.
    for (const PortUploadState& state : ports) {
        if (const int status = CheckImageFitOnPort(o, file, state.engine, message); status != 0) {
            ports.clear();
            return RefuseAll(o, status, message);
        }
    }
    return 0;
}

std::vector<std::string> ChildArguments(const UploadOptions& o, const std::string& port,
                                        const std::string& file) {
    std::vector<std::string> args = {"upload", "--port=" + port, "--kind", std::to_string(o.kind),
                                     "--baud", std::to_string(o.baud), "--json"};
    if (o.no_log) {
        args.push_back("--no-log");
    }
    args.push_back("--");  // the file's name may begin with a dash
    args.push_back(file);
    return args;
}

void TakeChildOutput(const UploadOptions& o, PortUploadState& port, ChildOutput& output,
                     ManyDisplay& display) {
    if (output.err.size() > kErrorTail) {
        output.err.erase(0, output.err.size() - kErrorTail);
    }
    for (std::size_t nl; (nl = output.out.find('\n')) != std::string::npos;) {
        const std::string line = output.out.substr(0, nl);
        output.out.erase(0, nl + 1);
        const std::string before = port.stage;
        if (port.TakeLine(line)) {
            if (o.json) {
                WriteJsonLine(stdout, line);  // already tagged with its port
            }
            if (port.stage != before) {
                display.StageChanged(port);
            }
        }
    }
}

void EndChild(const UploadOptions& o, PortUploadState& port, ChildOutput& output, int wait_status,
              ManyDisplay& display) {
    if (!output.out.empty() && port.TakeLine(output.out) && o.json) {
        WriteJsonLine(stdout, output.out);  // a last line without its line feed
    }
    port.End(wait_status, LastLine(output.err));
    display.Ended(port);
}

int FinishManyPorts(const UploadOptions& o, const std::vector<PortUploadState>& ports,
                    ManyDisplay& display, int stopped_status) {
    display.Update(ports, true);
    int exit_status = 0;
    for (const auto& p : ports) {
        if (!p.Succeeded()) {
            exit_status = p.exit_status;
            break;
        }
    }
    if (stopped_status != 0) {
        exit_status = stopped_status;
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
            if (p.reason.empty()) item.AddNull("reason"); else item.Add("reason", p.reason);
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
