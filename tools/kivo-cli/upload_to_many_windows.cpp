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
#include <memory>
#include <string>
#include <vector>

#include "tools/kivo-cli/console.h"
#include "tools/kivo-cli/exit_codes.h"
#include "tools/kivo-cli/many_display.h"
#include "tools/kivo-cli/many_run.h"
#include "tools/kivo-cli/port_upload_state.h"
#include "tools/kivo-cli/upload_child_windows.h"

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
            std::string out;
            std::string err;
            const bool open = r.child->Take(out, err);
            r.output.out += WithoutCarriageReturns(std::move(out));
            r.output.err += WithoutCarriageReturns(std::move(err));
            TakeChildOutput(o, ports[i], r.output, display);
            // Both pipes at their end: the child has ended, or is about to.
            if (!open) {
                EndChild(o, ports[i], r.output, r.child->Wait(), display);
                r.child.reset();
            }
        }
        display.Update(ports);
    }
    // After Ctrl+C, 130, as SIGINT's on Linux.
    return FinishManyPorts(o, ports, display, g_stop_pressed ? 130 : 0);
}

}  // namespace kivo::cli
