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

std::size_t TerminalColumns(std::FILE* out) {
    CONSOLE_SCREEN_BUFFER_INFO info{};
    std::size_t shown = 0;
    const auto handle = reinterpret_cast<HANDLE>(::_get_osfhandle(::_fileno(out)));
    if (handle != INVALID_HANDLE_VALUE && ::GetConsoleScreenBufferInfo(handle, &info) != 0) {
        const int columns = info.srWindow.Right - info.srWindow.Left + 1;
        if (columns > 0) {
            shown = static_cast<std::size_t>(columns);
        }
    }
    return TerminalWidth(std::getenv("COLUMNS"), shown);
}

std::size_t TerminalRows(std::FILE* out) {
    CONSOLE_SCREEN_BUFFER_INFO info{};
    std::size_t shown = 0;
    const auto handle = reinterpret_cast<HANDLE>(::_get_osfhandle(::_fileno(out)));
    if (handle != INVALID_HANDLE_VALUE && ::GetConsoleScreenBufferInfo(handle, &info) != 0) {
        const int rows = info.srWindow.Bottom - info.srWindow.Top + 1;
        if (rows > 0) {
            shown = static_cast<std::size_t>(rows);
        }
    }
    return TerminalHeight(std::getenv("LINES"), shown);
}

}  // namespace kivo::cli
