// What a person sees of several uploads at once, on standard error. On a
// terminal: a line per running upload and a line of counts (running,
// waiting, finished), redrawn in place and never taller than the terminal,
// with each finished port's outcome and the run's notes kept above it, so
// that a run of hundreds of ports stays readable. Otherwise a plain line
// per stage change, outcome and note. At the end a table of every port's
// outcome.
#pragma once

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "tools/kivo-cli/port_upload_state.h"

namespace kivo::cli {

class ManyDisplay {
public:
    ManyDisplay(std::FILE* out, bool terminal);

    // A port's stage changed or it ended (plain lines), or time to redraw
    // (terminal: at most ten times a second unless `now` is set).
    void Update(const std::vector<PortUploadState>& ports, bool now = false);
    // A port's new stage, for the plain lines.
    void StageChanged(const PortUploadState& port);
    void Ended(const PortUploadState& port);
    // A line of the run's own ("stopping: ..."), kept.
    void Note(const std::string& text);

    // The table of outcomes, and which failed.
    void Summary(const std::vector<PortUploadState>& ports, int exit_status);

private:
    std::string RunningLine(const PortUploadState& port, std::size_t port_width, std::size_t columns) const;
    std::string EndedLine(const PortUploadState& port) const;

    std::FILE* out_;
    bool terminal_;
    std::vector<std::string> kept_;  // lines to write above the live view at its next redraw
    std::size_t lines_drawn_ = 0;    // the live view's lines on the screen
    std::chrono::steady_clock::time_point last_draw_{};
};

}  // namespace kivo::cli
