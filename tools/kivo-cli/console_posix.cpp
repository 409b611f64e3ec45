/*
 * Collects an environment value and the kernel's window size, and leaves the choice between them
 * to TerminalWidth and TerminalHeight.
 */
#include "tools/kivo-cli/console.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <cstdlib>

#include "tools/kivo-cli/progress_line.h"

namespace kivo::cli {

bool StandardErrorIsTerminal() {
    return ::isatty(STDERR_FILENO) == 1;
}

std::size_t TerminalColumns(std::FILE* out) {
    winsize size{};
    // Fails when the stream is a file or a pipe; 0 then stands for no known width.
    const bool told = ::ioctl(::fileno(out), TIOCGWINSZ, &size) == 0;
    return TerminalWidth(std::getenv("COLUMNS"), told ? size.ws_col : 0);
}

std::size_t TerminalRows(std::FILE* out) {
    winsize size{};
    const bool told = ::ioctl(::fileno(out), TIOCGWINSZ, &size) == 0;
    return TerminalHeight(std::getenv("LINES"), told ? size.ws_row : 0);
}

}  // namespace kivo::cli
