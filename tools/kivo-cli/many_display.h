// What a person sees of several uploads at once, on standard error: on a
// terminal one line per port, redrawn in place; otherwise a plain line per
// stage change. At the end a table of every port's outcome.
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

    // The table of outcomes, and which failed.
    void Summary(const std::vector<PortUploadState>& ports, int exit_status);

private:
    std::string Line(const PortUploadState& port, std::size_t port_width, std::size_t columns) const;

    std::FILE* out_;
    bool terminal_;
    std::size_t lines_drawn_ = 0;
    std::chrono::steady_clock::time_point last_draw_{};
};

}  // namespace kivo::cli
