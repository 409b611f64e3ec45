/*
 * Reads a wait status in two ways, as words and as a shell's number; both test for a signal first,
 * because WEXITSTATUS means something only for a child that exited.
 */
#include "tools/kivo-cli/child_status.h"

#include <sys/wait.h>

#include <cstring>

namespace kivo::cli {

std::string DescribeWaitStatus(int status) {
    if (WIFSIGNALED(status)) {
        const int sig = WTERMSIG(status);
        const char* name = ::strsignal(sig);
        return "killed by signal " + std::to_string(sig) + (name != nullptr ? " (" + std::string(name) + ")" : "") +
               (WCOREDUMP(status) ? ", core dumped" : "");
    }
    return "exited with status " + std::to_string(WEXITSTATUS(status));
}

int ExitStatusOf(int status) {
    // Signal 9 gives 137.
    return WIFSIGNALED(status) ? 128 + WTERMSIG(status) : WEXITSTATUS(status);
}

}  // namespace kivo::cli
