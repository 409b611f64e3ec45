/*
 * Takes an upload to several ports from its checks to its exit status, while the caller starts the
 * children and waits for them. PlanManyPorts fills a ManyRun or refuses it; ManySchedule then
 * hands out indexes into its ports, and what a child writes goes through TakeChildOutput, then
 * EndChild, into that port's state. TakeStop puts a stop into both the schedule and the run.
 * FinishManyPorts comes last, since it settles the ports never started and works out the status
 * from the run as it then stands.
 */
#include "tools/kivo-cli/many_run.h"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <iostream>
#include <map>
#include <optional>

#include "settings/display_text.h"
#include "tools/kivo-cli/exit_codes.h"
#include "tools/kivo-cli/json_progress.h"
#include "tools/kivo-cli/json_writer.h"
#include "tools/kivo-cli/output_file.h"
#include "tools/kivo-cli/upload_inputs.h"
#include "tools/kivo-cli/upload_port.h"
#include "tools/kivo-cli/version.h"

namespace kivo::cli {
namespace {

// How much of a child's standard error is kept: its last lines.
constexpr std::size_t kErrorTail = 4096;

// The last line of what a child wrote on standard error, without the
// program's name.
std::string LastLine(const std::string& text) {
    // Line feeds at the end are passed over first, so "kivo-cli: busy\n\n" gives "busy"; text of
    // nothing but line feeds gives an empty string.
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

// Why the run's report could not be written where --report says, or empty.
// Asked before any upload begins, so that a run is not made without its
// record; the folder's rights are the system's to say when it is written.
std::string ReportPlaceProblem(const std::string& path) {
    if (path == "-") {
        return {};
    }
    namespace fs = std::filesystem;
    // With an error_code these calls do not throw: a look-up that fails counts as false.
    std::error_code ec;
    const fs::path report(path);
    if (fs::is_directory(report, ec)) {
        return "is a folder";
    }
    // A bare name such as run.json has no parent, so the current folder is looked at instead; an
    // empty path, a run without a report, takes the same way.
    const fs::path folder = report.has_parent_path() ? report.parent_path() : fs::path(".");
    if (!fs::exists(folder, ec)) {
        return "its folder " + DisplayText(folder.string()) + " does not exist";
    }
    if (!fs::is_directory(folder, ec)) {
        return DisplayText(folder.string()) + " is not a folder";
    }
    return {};
}

// Empty when gmtime gives no time, since the buffer starts as an empty string. With a four-digit
// year the text takes 20 characters and its end mark, within the 32.
std::string UtcText(std::chrono::system_clock::time_point time) {
    const std::time_t t = std::chrono::system_clock::to_time_t(time);
    char text[32] = "";
    if (const std::tm* utc = std::gmtime(&t); utc != nullptr) {
        std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", utc);
    }
    return text;
}

// A port that never started and did not succeed is in both failed and not_started: of 5 ports with
// 3 successes, 1 failure and 1 never started, the counts are 3, 2 and 1.
struct Counts {
    int succeeded = 0;
    int failed = 0;
    int not_started = 0;
};

// Each port's outcome, in the order given.
std::string PortsJson(const std::vector<PortUploadState>& ports, Counts& counts) {
    JsonArray list;
    for (const auto& p : ports) {
        JsonObject item;
        item.Add("port", p.port);
        if (p.device.empty()) item.AddNull("device"); else item.Add("device", p.device);
        if (p.result) item.Add("result", *p.result); else item.AddNull("result");
        item.Add("exit_status", p.exit_status).Add("seconds", p.seconds).Add("message", p.message);
        if (p.reason.empty()) item.AddNull("reason"); else item.Add("reason", p.reason);
        list.Add(item);
        // Added to, not set, so the caller must pass a fresh Counts.
        counts.succeeded += p.Succeeded() ? 1 : 0;
        counts.failed += p.Succeeded() ? 0 : 1;
        counts.not_started += p.started ? 0 : 1;
    }
    return list.Text();
}

// The run as one JSON document, for --report: what was run, when, how it
// ended and every port's outcome.
std::string ReportJson(const UploadOptions& o, const ManyRun& run, int exit_status, const std::string& message,
                       const std::string& reason) {
    Counts counts;
    // Comes before the counts are used below, because this call is what fills them.
    const std::string ports = PortsJson(run.ports, counts);
    const auto now = std::chrono::system_clock::now();
    // Taken from the steady clock, so that setting the system's clock during the run does not
    // distort it; it may then differ from ended minus began.
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - run.began_steady).count();
    JsonObject report;
    report.Add("program", kVersionLine)
        .Add("file", run.file)
        .Add("kind", o.kind)
        .Add("baud", o.baud)
        .Add("jobs", o.jobs)
        .Add("began", UtcText(run.began))
        .Add("ended", UtcText(now))
        .Add("seconds", seconds);
    if (run.stopped_by.empty()) report.AddNull("stopped_by"); else report.Add("stopped_by", run.stopped_by);
    report.Add("exit_status", exit_status);
    // A refused run has these two; FinishManyPorts passes neither, so a run that got under way has
    // no such keys.
    if (!message.empty()) {
        report.Add("message", message).Add("reason", reason);
    }
    report.Add("succeeded", counts.succeeded)
        .Add("failed", counts.failed)
        .Add("not_started", counts.not_started)
        .AddRaw("ports", ports);
    return report.Text() + "\n";
}

// Writes the report whole (a reader sees all of it or none), when one is
// asked for. Returns what went wrong, or empty.
std::string WriteReport(const UploadOptions& o, const ManyRun& run, int exit_status, const std::string& message = {},
                        const std::string& reason = {}) {
    if (o.report.empty()) {
        return {};
    }
    const std::string text = ReportJson(o, run, exit_status, message, reason);
    const std::string problem =
        WriteWholeFile(o.report, reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
    return problem.empty() ? std::string() : "cannot write the report " + DisplayText(o.report) + ": " + problem;
}

// The word a program reads for a refusal, in the summary object and the report alike; a status
// other than the three named, such as kExitUsage, gives "usage".
const char* RefusalReason(int status) {
    return status == kExitNoInput    ? "file"
           : status == kExitConfig   ? "no-answer-mask"
           : status == kExitCantCreate ? "report"
                                       : "usage";
}

// A summary object (and report) for a run that stopped before any upload began.
int RefuseAll(const UploadOptions& o, ManyRun& run, int status, const std::string& message) {
    // The plan may have taken in some ports before it met the bad one; without this the report
    // would list them as failed, while the summary object says there are none.
    run.ports.clear();
    std::cerr << "kivo-cli: " << DisplayLines(message) << "\n";
    if (o.json) {
        WriteJsonLine(stdout, JsonObject()
                                  .Add("event", "summary")
                                  .Add("exit_status", status)
                                  .Add("message", message)
                                  .Add("reason", RefusalReason(status))
                                  .AddRaw("ports", "[]")
                                  .Text());
    }
    // A report that fails here is told but does not change the status: the refusal itself matters
    // more to the caller.
    if (const std::string problem = WriteReport(o, run, status, message, RefusalReason(status)); !problem.empty()) {
        std::cerr << "kivo-cli: " << problem << "\n";
    }
    return status;
}

}  // namespace

int RefuseManyRun(const UploadOptions& o, int status, const std::string& message) {
    ManyRun run;
    run.file = AbsoluteInputPath(o.file);
    return RefuseAll(o, run, status, message);
}

int PlanManyPorts(const UploadOptions& o, const Settings& settings, ManyRun& run) {
    run.file = AbsoluteInputPath(o.file);
    if (const std::string problem = ReportPlaceProblem(o.report); !problem.empty()) {
        // RefuseAll writes a report whenever one is named, so it gets a copy of the options that
        // names none.
        UploadOptions unreported = o;  // no report can say this one
        unreported.report.clear();
        return RefuseAll(unreported, run, kExitCantCreate,
                         "--report " + DisplayText(o.report) + ": " + problem + "; nothing was sent to any printer");
    }
    std::string message;
    if (const int status = CheckUploadInputs(o, run.file, settings, message); status != 0) {
        return RefuseAll(o, run, status, message);
    }
    // Where a port was given, for messages: "--port X", or "FILE line N (X)".
    const auto origin = [&o](std::size_t i) {
        // port_origins may be shorter than ports or hold empty entries; the port's own text stands
        // in then.
        return i < o.port_origins.size() && !o.port_origins[i].empty() ? o.port_origins[i]
                                                                       : "--port " + DisplayText(o.ports[i]);
    };
    std::map<std::string, std::size_t> seen;  // identity -> the first port given so
    for (std::size_t i = 0; i < o.ports.size(); ++i) {
        const std::string& given = o.ports[i];
        std::string problem;
        // Each port's own kivo-cli opens its device; here it is only looked at.
        const std::optional<UploadPort> port = LookUpUploadPort(given, problem);
        if (!port) {
            return RefuseAll(o, run, kExitUsage, origin(i) + ": " + problem);
        }
        // emplace leaves an entry that is already there, so on a repeat `it` still holds the first
        // index. If ports 0 and 2 have the same identity, `first` is 0 when i is 2.
        const auto [it, fresh] = seen.emplace(PortIdentity(*port), i);
        if (!fresh) {
            const std::size_t first = it->second;
            // Equal origins would make "X is the same port as X", so that case has its own words;
            // two spellings of one port are both named.
            return RefuseAll(o, run, kExitUsage,
                             origin(first) == origin(i) ? origin(i) + " is given twice"
                                                        : origin(i) + " is the same port as " + origin(first));
        }
        PortUploadState state;
        state.port = given;
        state.device = port->device;
        state.display = port->display;
        state.engine = port->engine;
        run.ports.push_back(std::move(state));
    }
    // Plain USB takes the first USB printer found, which may be one that a
    // USB:SERIAL names as well.
    const auto usb_any = seen.find("USB");
    // The map is sorted by identity, so with several serial numbers the message names the first in
    // that order, not the first given.
    const auto usb_serial = std::find_if(seen.begin(), seen.end(),
                                         [](const auto& entry) { return entry.first.rfind("usb ", 0) == 0; });
    if (usb_any != seen.end() && usb_serial != seen.end()) {
        return RefuseAll(o, run, kExitUsage,
                         origin(usb_any->second) + " reaches the first USB printer found, which may be the one " +
                             origin(usb_serial->second) +
                             " names: give each USB printer by its serial number (USB:SERIAL)");
    }
    // The command line is whole; then the file against each port's link.
    for (const PortUploadState& state : run.ports) {
        if (const int status = CheckImageFitOnPort(o, run.file, state.engine, message); status != 0) {
            return RefuseAll(o, run, status, message);
        }
    }
    return 0;
}

// At least one job: with 0 nothing would ever start and Done() would stay false, and a negative
// number would turn into a huge size_t.
ManySchedule::ManySchedule(std::size_t ports, int jobs)
    : ports_(ports), jobs_(static_cast<std::size_t>(std::max(jobs, 1))) {}

// The place is taken here, before the child exists, so each index returned needs exactly one
// Ended(), even if the start fails. With 3 ports and 2 jobs the calls give 0, 1 and none; after
// one Ended(), 2.
std::optional<std::size_t> ManySchedule::NextToStart() {
    if (stopping_ || running_ >= jobs_ || next_ >= ports_) {
        return std::nullopt;
    }
    ++running_;
    return next_++;
}

void ManySchedule::Ended() {
    // Below zero the unsigned count would wrap to its largest value, and NextToStart would find no
    // free place again.
    if (running_ > 0) --running_;
}

// Stopping is never taken back. The first request gives Finish, or All when `all` is set; later
// ones give All whatever `all` says.
ManySchedule::Stop ManySchedule::Ask(bool all) {
    const bool first = !stopping_;
    stopping_ = true;
    return first && !all ? Stop::Finish : Stop::All;
}

std::string StopNote(ManySchedule::Stop stop, const std::string& ended, std::size_t running,
                     std::size_t not_started) {
    const std::string uploads = std::to_string(running) + (running == 1 ? " upload" : " uploads");
    if (stop == ManySchedule::Stop::All) {
        return ended + ": stopping the " + uploads + " still running now; a printer stopped in its download may "
               "need the file again";
    }
    // With "Ctrl+C", 2 running and 3 not started: "Ctrl+C: stopping: no further upload starts (3
    // not started); the 2 uploads running finish, ...". Parts with a count of 0 are left out.
    std::string text = ended + ": stopping: no further upload starts";
    if (not_started != 0) {
        text += " (" + std::to_string(not_started) + " not started)";
    }
    if (running != 0) {
        text += "; the " + uploads + " running finish, so that no printer is left half written. " + ended +
                " again stops them too";
    }
    return text;
}

// Sets the outcome by hand, as there is no wait status for End() to read. It frees the place
// itself, so the caller must not call schedule.Ended() for this port again.
void NotStartable(PortUploadState& port, const std::string& error, ManySchedule& schedule, ManyDisplay& display) {
    port.ended = true;
    port.exit_status = kExitSoftware;
    port.message = error;
    schedule.Ended();
    display.Ended(port);
}

ManySchedule::Stop TakeStop(ManyRun& run, ManySchedule& schedule, ManyDisplay& display, const std::string& what,
                            int status, bool all) {
    const ManySchedule::Stop step = schedule.Ask(all);
    // An empty stopped_by marks a run not yet stopped, so `what` must not be empty. After SIGINT
    // with 130, a SIGTERM with 143 can still raise the step to All, but the run keeps SIGINT and
    // 130.
    if (run.stopped_by.empty()) {
        run.stopped_by = what;
        run.stop_status = status;
    }
    // Counted from the ports' own flags, so `started` must be up to date when a stop is taken.
    std::size_t not_started = 0;
    for (const PortUploadState& p : run.ports) {
        not_started += p.started ? 0 : 1;
    }
    display.Note(StopNote(step, what, schedule.running(), not_started));
    return step;
}

// --json is passed whatever o.json says, because TakeChildOutput follows the child by its lines of
// JSON. The report stays with the parent, so --report is not passed on. The list begins with the
// command; the program's own path is not in it.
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
    // Cut from the front, since LastLine needs the end: 5000 bytes lose their first 904. This also
    // bounds what a talkative child can make the parent hold.
    if (output.err.size() > kErrorTail) {
        output.err.erase(0, output.err.size() - kErrorTail);
    }
    // A read may end in the middle of a line. What follows the last line feed stays in output.out
    // and is completed by a later call, or taken by EndChild.
    for (std::size_t nl; (nl = output.out.find('\n')) != std::string::npos;) {
        const std::string line = output.out.substr(0, nl);
        output.out.erase(0, nl + 1);
        // A copy, because TakeLine changes the port in place; the display then hears of a new
        // stage once, not of each line within it.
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
    // The rest is taken as one line, so the child's final output must have gone through
    // TakeChildOutput first. TakeLine stands before o.json so that the state takes it in without
    // --json too.
    if (!output.out.empty() && port.TakeLine(output.out) && o.json) {
        WriteJsonLine(stdout, output.out);  // a last line without its line feed
    }
    // Comes after the last line is taken, so that End() finds the state complete. Unlike
    // NotStartable, this does not free the place: the caller still owes schedule.Ended().
    port.End(wait_status, LastLine(output.err));
    display.Ended(port);
}

int FinishManyPorts(const UploadOptions& o, ManyRun& run, ManyDisplay& display) {
    // Done before the display, the status and the report, which all read these outcomes.
    for (PortUploadState& p : run.ports) {
        if (!p.started) p.NotStarted(run.stop_status);
    }
    display.Update(run.ports, true);
    int exit_status = 0;
    // First in the order given, not in time: statuses 0, 4 and 2 give 4, even if the third port
    // failed earlier.
    for (const auto& p : run.ports) {
        if (!p.Succeeded()) {
            exit_status = p.exit_status;
            break;
        }
    }
    // A stop outranks the ports' own statuses, even when every upload still succeeded: stopped
    // with 130, the run ends with 130.
    if (run.stop_status != 0) {
        exit_status = run.stop_status;
    }
    // The report first: a run whose record is lost did not succeed.
    const std::string report_problem = WriteReport(o, run, exit_status);
    // A lost report turns only a success into a failure; a port's or a stop's status says more and
    // is kept.
    if (!report_problem.empty() && exit_status == 0) {
        exit_status = kExitCantCreate;
    }
    display.Summary(run.ports, exit_status);
    if (o.json) {
        // A second, fresh count: WriteReport keeps its own, and makes none when no report is asked
        // for.
        Counts counts;
        const std::string ports = PortsJson(run.ports, counts);
        WriteJsonLine(stdout, JsonObject()
                                  .Add("event", "summary")
                                  .Add("exit_status", exit_status)
                                  .Add("succeeded", counts.succeeded)
                                  .Add("failed", counts.failed)
                                  .Add("not_started", counts.not_started)
                                  .AddRaw("ports", ports)
                                  .Text());
    }
    if (!report_problem.empty()) {
        std::cerr << "kivo-cli: " << report_problem << "\n";
    }
    return exit_status;
}

}  // namespace kivo::cli
