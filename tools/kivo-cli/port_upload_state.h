// What kivo-cli knows of one port's upload while it runs in its own process:
// taken from the child's JSON lines, and at its end from its final object,
// or, when it ended without one, from how it ended.
#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>

namespace kivo::cli {

struct PortUploadState {
    std::string port;     // as given
    std::string device;   // the device node behind it; empty for USB and the network
    std::string display;  // "COM3 (/dev/ttyS2)", "/dev/ttyUSB0", the address
    std::string engine;   // the port name the engine runs under: its link

    std::string stage;       // the stage's key, empty before the first
    std::string stage_text;  // the stage in words
    std::size_t bytes = 0;
    std::size_t total = 0;
    double rate = 0;  // bytes per second

    bool started = false;  // its process was started (or failed to start)
    std::chrono::steady_clock::time_point began{};
    bool ended = false;
    bool has_result = false;     // the child's final object arrived
    std::optional<int> result;   // the engine's result, when the upload ran
    int exit_status = 0;
    double seconds = 0;
    std::string message;  // the child's words on its outcome, or how it died
    std::string reason;   // the child's short name of its outcome; "ended-without-result" when it died

    // Its process is being started now.
    void Start();

    // Takes one line of the child's standard output. Returns true when it
    // was one of the child's JSON objects for this port (which a --json run
    // passes on), false for anything else.
    bool TakeLine(const std::string& line);

    // The child has ended with this wait status; `last_error_line` is the
    // last line it wrote on standard error.
    void End(int wait_status, const std::string& last_error_line);

    // The run was stopped before this port's upload began: nothing was sent
    // to it. It counts as a failure with the run's `stop_status`.
    void NotStarted(int stop_status);

    bool Running() const { return started && !ended; }
    bool Succeeded() const { return ended && exit_status == 0; }
};

}  // namespace kivo::cli
