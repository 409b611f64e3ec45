// `kivo-cli upload` to several ports, the same on both systems: each port's
// upload in a kivo-cli of its own (upload_child.h), at most --jobs at once,
// woken by their output and by the stop requests (ChildEvents).
#include "tools/kivo-cli/upload_to_many.h"

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "tools/kivo-cli/console.h"
#include "tools/kivo-cli/many_display.h"
#include "tools/kivo-cli/many_run.h"
#include "tools/kivo-cli/port_upload_state.h"
#include "tools/kivo-cli/upload_child.h"

namespace kivo::cli {

int RunUploadToMany(const UploadOptions& o, const Settings& settings) {
    ManyRun run;
    if (const int status = PlanManyPorts(o, settings, run); status != 0) {
        return status;
    }

    // Made first, so that it goes last: the children are ended and waited
    // for before the stop signals or keys are given back.
    ChildEvents events;
    ManyDisplay display(stderr, StandardErrorIsTerminal());
    ManySchedule schedule(run.ports.size(), o.jobs);
    std::vector<std::unique_ptr<UploadChild>> children(run.ports.size());
    std::vector<ChildOutput> outputs(run.ports.size());

    for (;;) {
        while (const std::optional<std::size_t> next = schedule.NextToStart()) {
            PortUploadState& port = run.ports[*next];
            port.Start();
            std::string error;
            children[*next] = std::make_unique<UploadChild>(ChildArguments(o, port.port, run.file), events, error);
            if (!children[*next]->Started()) {
                children[*next].reset();
                NotStartable(port, error, schedule, display);
            }
        }
        if (schedule.Done()) {
            break;
        }
        std::vector<UploadChild*> running;
        for (const auto& child : children) {
            if (child) running.push_back(child.get());
        }
        events.Wait(running, 100);
        for (std::size_t i = 0; i < children.size(); ++i) {
            if (!children[i]) continue;
            const bool open = children[i]->Take(outputs[i].out, outputs[i].err);
            TakeChildOutput(o, run.ports[i], outputs[i], display);
            if (!open) {
                EndChild(o, run.ports[i], outputs[i], children[i]->Wait(), display);
                children[i].reset();
                schedule.Ended();
            }
        }
        for (const StopRequest& stop : events.TakeStops()) {
            if (TakeStop(run, schedule, display, stop.what, stop.status, stop.all) == ManySchedule::Stop::All) {
                for (const auto& child : children) {
                    if (child) child->Stop();
                }
            }
        }
        display.Update(run.ports);
    }
    return FinishManyPorts(o, run, display);
}

}  // namespace kivo::cli
