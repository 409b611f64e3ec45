// The terminal kivo-cli writes to: whether standard error is one that shows
// a progress bar (one line redrawn in place), rather than a file or a pipe
// that would keep every redraw, and how wide it is.
#pragma once

#include <cstddef>
#include <cstdio>

namespace kivo::cli {

bool StandardErrorIsTerminal();

// How many columns the terminal behind `out` shows; 80 when it is none or
// does not say.
std::size_t TerminalColumns(std::FILE* out);

}  // namespace kivo::cli
