#include "tools/kivo-cli/console.h"

#include <windows.h>

namespace kivo::cli {

bool StandardErrorIsTerminal() {
    // Only a console has a console mode (the run-time's _isatty also says yes
    // for the NUL device).
    DWORD mode = 0;
    return ::GetConsoleMode(::GetStdHandle(STD_ERROR_HANDLE), &mode) != 0;
}

}  // namespace kivo::cli
