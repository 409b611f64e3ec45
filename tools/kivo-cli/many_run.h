// What an upload to several ports at once does the same on every system:
// the ports looked at before anything is sent, each child's arguments, its
// output taken line by line, its end, and the summary. How the children are
// started and waited for is the system's (upload_to_many.cpp,
// upload_to_many_windows.cpp).
#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "settings/settings.h"
#include "tools/kivo-cli/many_display.h"
#include "tools/kivo-cli/port_upload_state.h"
#include "tools/kivo-cli/upload_options.h"

namespace kivo::cli {

// One run to several ports.
struct ManyRun {
    std::string file;  // absolute
    std::vector<PortUploadState> ports;  // in the order given
    std::chrono::system_clock::time_point began = std::chrono::system_clock::now();
    std::chrono::steady_clock::time_point began_steady = std::chrono::steady_clock::now();
    std::string stopped_by;  // what stopped it ("SIGINT", "SIGTERM", "Ctrl+C"), or empty
    int stop_status = 0;     // its exit status then (128 + the signal; 130 for Ctrl+C)
};

// Checks the file, the report's place and every port before any upload
// begins: a bad one, or one given twice, stops the run with nothing sent
// anywhere (and a report saying so). Returns 0 and fills the run's file
// (absolute) and ports, or the exit status after saying why.
int PlanManyPorts(const UploadOptions& o, const Settings& settings, ManyRun& run);

// A run refused before it began (a ports file that cannot be read): says
// why, with its summary object (--json) and its report (--report). Returns
// `status`.
int RefuseManyRun(const UploadOptions& o, int status, const std::string& message);

// Which upload starts when: in the order given, at most `jobs` at once. A
// first stop request starts no more and lets those running finish; a
// second one (or a hang-up) stops them all.
class ManySchedule {
public:
    ManySchedule(std::size_t ports, int jobs);

    // The next port to start now, or none: as many run as may, none is
    // left, or the run is stopping.
    std::optional<std::size_t> NextToStart();
    // One that was started has ended (or could not be started).
    void Ended();

    enum class Stop { Finish, All };
    // A stop request arrived: the first finishes what runs, later ones (and
    // `all`) stop everything.
    Stop Ask(bool all = false);

    bool Done() const { return running_ == 0 && (stopping_ || next_ == ports_); }
    std::size_t running() const { return running_; }

private:
    std::size_t ports_;
    std::size_t jobs_;
    std::size_t next_ = 0;
    std::size_t running_ = 0;
    bool stopping_ = false;
};

// What a stop request does, in words for the operator: `ended` is the
// signal's or key's name ("Ctrl+C", "SIGTERM").
std::string StopNote(ManySchedule::Stop stop, const std::string& ended, std::size_t running,
                     std::size_t not_started);

// A port's child could not be started: a failure that frees its place.
void NotStartable(PortUploadState& port, const std::string& error, ManySchedule& schedule, ManyDisplay& display);

// A stop request (`what`: "Ctrl+C (SIGINT)", "SIGTERM", ...; `all`: stop
// everything at once) taken into the run: the first one's name and
// `status` are the run's, and the operator is told what happens. Returns
// the step; at Stop::All the caller ends the running children.
ManySchedule::Stop TakeStop(ManyRun& run, ManySchedule& schedule, ManyDisplay& display, const std::string& what,
                            int status, bool all = false);

// The arguments of one port's child: everything as given, with that port.
std::vector<std::string> ChildArguments(const UploadOptions& o, const std::string& port,
                                        const std::string& file);

// What a child has written so far, kept until it has ended.
struct ChildOutput {
    std::string out;  // standard output not yet taken as lines
    std::string err;  // the end of its standard error
};

// Takes the whole lines of a child's standard output into its port's state
// (and passes its JSON objects on in a --json run); keeps the end of its
// standard error.
void TakeChildOutput(const UploadOptions& o, PortUploadState& port, ChildOutput& output,
                     ManyDisplay& display);

// The child has ended with this status: what it left unfinished is taken,
// and its last line on standard error becomes the port's message.
void EndChild(const UploadOptions& o, PortUploadState& port, ChildOutput& output, int wait_status,
              ManyDisplay& display);

// The summary of the run (its JSON object with --json, its report with
// --report); returns the exit status: 0 when every upload succeeded, else
// that of the first failure in the order given, or the stop status when the
// run was stopped. Ports that never started count as failures then.
int FinishManyPorts(const UploadOptions& o, ManyRun& run, ManyDisplay& display);

}  // namespace kivo::cli
