// One port's upload in a process of its own: kivo-cli runs itself (on Linux
// /proc/self/exe, on Windows its own module's path) with that one port and
// --json, so that ports never share a handle or the platform's state. Its
// standard output (the JSON lines) and standard error come back through
// pipes. The children never get the operator's stop keys: on Linux each is
// in a process group of its own, on Windows it has no console; the run
// decides (ChildEvents).
//
// One interface, an implementation per system: upload_child_posix.cpp
// (posix_spawn, pipes read when poll says so, signalfd for the stop
// signals) and upload_child_windows.cpp (CreateProcessA, each pipe read by
// a thread of its own since anonymous pipes cannot be waited on together,
// a console handler for the stop keys).
#pragma once

#include <memory>
#include <string>
#include <vector>

namespace kivo::cli {

class ChildEvents;

class UploadChild {
public:
    // Starts `args` (argv[1] onwards) with this program, its standard input
    // the null device. On failure Started() is false and `error` says why.
    UploadChild(const std::vector<std::string>& args, ChildEvents& events, std::string& error);
    // A child still running is ended and waited for.
    ~UploadChild();
    UploadChild(const UploadChild&) = delete;
    UploadChild& operator=(const UploadChild&) = delete;

    bool Started() const;

    // Moves what the child wrote since the last call onto `out` and `err`,
    // lines ending in LF. Returns false once both pipes have ended and all
    // was taken: the child has ended, or is about to.
    bool Take(std::string& out, std::string& err);

    // Ends it now (the run's second stop).
    void Stop();

    // Waits for it to end; how it ended, as child_status.h reads it (a wait
    // status on Linux, an exit code on Windows).
    int Wait();

    struct State;  // the system's

private:
    friend class ChildEvents;
    std::unique_ptr<State> state_;
};

// A request to stop the run: what it was ("Ctrl+C (SIGINT)", "SIGTERM"), the
// run's exit status for it, and whether it stops everything at once.
struct StopRequest {
    std::string what;
    int status = 0;
    bool all = false;
};

// What a run to several ports waits on: its children's output and the stop
// requests. While it lives the stop signals (Linux: SIGINT, SIGTERM, SIGHUP)
// or keys (Windows: Ctrl+C, Ctrl+Break, the console closing) are its, not
// the program's end; they are given back when it goes.
class ChildEvents {
public:
    ChildEvents();
    ~ChildEvents();
    ChildEvents(const ChildEvents&) = delete;
    ChildEvents& operator=(const ChildEvents&) = delete;

    // Waits until one of `children` has written or ended, or a stop request
    // came, at most `timeout_ms`.
    void Wait(const std::vector<UploadChild*>& children, int timeout_ms);

    // The stop requests since the last call, in the order they came.
    std::vector<StopRequest> TakeStops();

    struct State;  // the system's

private:
    friend class UploadChild;
    std::unique_ptr<State> state_;
};

}  // namespace kivo::cli
