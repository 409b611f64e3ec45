#include "tests/support/as_nobody.h"

#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

namespace kivo::test {

std::string AsNobody(const std::function<bool()>& action) {
    const pid_t child = ::fork();
    if (child < 0) {
        return "cannot fork";
    }
    if (child == 0) {
        if (::setgroups(0, nullptr) != 0 || ::setresgid(kNobody, kNobody, kNobody) != 0 ||
            ::setresuid(kNobody, kNobody, kNobody) != 0) {
            ::_exit(2);
        }
        ::_exit(action() ? 0 : 1);
    }
    int status = 0;
    if (::waitpid(child, &status, 0) != child || !WIFEXITED(status)) {
        return "the child of the user nobody did not end by itself";
    }
    switch (WEXITSTATUS(status)) {
        case 0: return {};
        case 2: return "could not become the user nobody";
        default: return "what the user nobody did failed";
    }
}

}  // namespace kivo::test
