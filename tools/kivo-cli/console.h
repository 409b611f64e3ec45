// Whether standard error is a terminal that shows a progress bar (one line
// redrawn in place), rather than a file or a pipe that would keep every
// redraw.
#pragma once

namespace kivo::cli {

bool StandardErrorIsTerminal();

}  // namespace kivo::cli
