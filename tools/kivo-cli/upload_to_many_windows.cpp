// `kivo-cli upload` to several ports on Windows: each port's upload in a
// kivo-cli.exe of its own (upload_child_windows.h), at most --jobs at once,
// its pipes read by threads that wake this loop; Ctrl+C and Ctrl+Break
// taken by a console handler.
#include "tools/kivo-cli/upload_to_many.h"

#include <windows.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "tools/kivo-cli/console.h"
#include "tools/kivo-cli/many_display.h"
#include "tools/kivo-cli/many_run.h"
#include "tools/kivo-cli/port_upload_state.h"
#include "tools/kivo-cli/upload_child_windows.h"

namespace kivo::cli {
namespace {

std::atomic<int> g_stop_presses{0};     // Ctrl+C and Ctrl+Break so far
std::atomic<bool> g_console_gone{false};  // the console is closing, or the session ending
std::atomic<bool> g_children_stopped{false};

BOOL WINAPI OnStopKey(DWORD event) {
    if (event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT) {
        ++g_stop_presses;
        return TRUE;
    }
    if (event == CTRL_CLOSE_EVENT || event == CTRL_LOGOFF_EVENT || event == CTRL_SHUTDOWN_EVENT) {
        // The system ends this process once the handler returns: first the
        // loop stops the children, so that none is left running unseen.
        g_console_gone = true;
        for (int i = 0; i < 40 && !g_children_stopped; ++i) {
            ::Sleep(100);
        }
        return TRUE;
    }
    return FALSE;
}

// The stop keys taken while the children run, given back after.
class StopKeys {
public:
    StopKeys() {
        g_stop_presses = 0;
        g_console_gone = false;
        g_children_stopped = false;
        ::SetConsoleCtrlHandler(OnStopKey, TRUE);
    }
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

struct Running {
    std::unique_ptr<UploadChild> child;
    ChildOutput output;
};

}  // namespace

int RunUploadToMany(const UploadOptions& o, const Settings& settings) {
    ManyRun run;
    if (const int status = PlanManyPorts(o, settings, run); status != 0) {
        return status;
    }

    StopKeys stop;
    ManyDisplay display(stderr, StandardErrorIsTerminal());
    ManySchedule schedule(run.ports.size(), o.jobs);
    ChildNews news;
    std::vector<Running> running(run.ports.size());
    const auto start_more = [&] {
        while (const std::optional<std::size_t> next = schedule.NextToStart()) {
            PortUploadState& port = run.ports[*next];
            port.Start();
            std::string error;
            running[*next].child = std::make_unique<UploadChild>(ChildArguments(o, port.port, run.file), news, error);
            if (!running[*next].child->Started()) {
                running[*next].child.reset();
                NotStartable(port, error, schedule, display);
            }
        }
    };

    int presses_seen = 0;
    bool gone_seen = false;
    for (;;) {
        start_more();
        if (schedule.Done()) {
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
            std::string out;
            std::string err;
            const bool open = r.child->Take(out, err);
            r.output.out += WithoutCarriageReturns(std::move(out));
            r.output.err += WithoutCarriageReturns(std::move(err));
            TakeChildOutput(o, run.ports[i], r.output, display);
            // Both pipes at their end: the child has ended, or is about to.
            if (!open) {
                EndChild(o, run.ports[i], r.output, r.child->Wait(), display);
                r.child.reset();
                schedule.Ended();
            }
        }
        const int presses = g_stop_presses;
        const bool gone = g_console_gone;
        if (presses != presses_seen || (gone && !gone_seen)) {
            // Presses that came together count one by one.
            ManySchedule::Stop step = ManySchedule::Stop::Finish;
            for (; presses_seen < presses; ++presses_seen) {
                step = TakeStop(run, schedule, display, "Ctrl+C", 130);  // 130: as SIGINT's on Linux
            }
            if (gone && !gone_seen) {
                step = TakeStop(run, schedule, display, "the console closing", 130, true);
                gone_seen = true;
            }
            if (step == ManySchedule::Stop::All) {
                for (const Running& r : running) {
                    if (r.child) r.child->Stop();
                }
            }
        }
        display.Update(run.ports);
    }
    const int status = FinishManyPorts(o, run, display);
    g_children_stopped = true;
    return status;
}

}  // namespace kivo::cli
