// The terminal kivo-cli writes to: whether standard error is one that shows
// a progress bar (one line redrawn in place), rather than a file or a pipe
// that would keep every redraw, and how wide it is.
#pragma once

#include <cstddef>
#include <cstdio>

namespace kivo::cli {

bool StandardErrorIsTerminal();

// How many columns to fill: $COLUMNS when it holds a width, else what the
// terminal behind `out` shows, else 80.
std::size_t TerminalColumns(std::FILE* out);
// How many rows it shows: $LINES when it holds a height, else what the
// terminal behind `out` shows, else 24.
std::size_t TerminalRows(std::FILE* out);

}  // namespace kivo::cli
