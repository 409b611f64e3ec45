#include "tools/kivo-cli/console.h"

#include <unistd.h>

namespace kivo::cli {

bool StandardErrorIsTerminal() {
    return ::isatty(STDERR_FILENO) == 1;
}

}  // namespace kivo::cli
