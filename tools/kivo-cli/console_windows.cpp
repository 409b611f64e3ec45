#include "tools/kivo-cli/console.h"

#include <windows.h>

#include <io.h>

#include <cstdlib>

#include "tools/kivo-cli/progress_line.h"

namespace kivo::cli {

bool StandardErrorIsTerminal() {
    // Only a console has a console mode (the run-time's _isatty also says yes
    // for the NUL device).
    DWORD mode = 0;
    return ::GetConsoleMode(::GetStdHandle(STD_ERROR_HANDLE), &mode) != 0;
}

namespace {

// The console window's size behind `out`: columns and rows, 0 when it is
// no console.
COORD ConsoleWindowSize(std::FILE* out) {
    CONSOLE_SCREEN_BUFFER_INFO info{};
    const auto handle = reinterpret_cast<HANDLE>(::_get_osfhandle(::_fileno(out)));
    if (handle == INVALID_HANDLE_VALUE || ::GetConsoleScreenBufferInfo(handle, &info) == 0) {
        return {0, 0};
    }
    return {static_cast<SHORT>(info.srWindow.Right - info.srWindow.Left + 1),
            static_cast<SHORT>(info.srWindow.Bottom - info.srWindow.Top + 1)};
}

std::size_t Positive(SHORT value) {
    return value > 0 ? static_cast<std::size_t>(value) : 0;
}

}  // namespace

std::size_t TerminalColumns(std::FILE* out) {
    return TerminalWidth(std::getenv("COLUMNS"), Positive(ConsoleWindowSize(out).X));
}

std::size_t TerminalRows(std::FILE* out) {
    return TerminalHeight(std::getenv("LINES"), Positive(ConsoleWindowSize(out).Y));
}

}  // namespace kivo::cli
