// Windows reports a process's end as one exit code: the program's own, or
// an NTSTATUS where the system ended it (Ctrl+C gives STATUS_CONTROL_C_EXIT).
#include "tools/kivo-cli/child_status.h"

#include <cstdint>
#include <cstdio>

#include "tools/kivo-cli/exit_codes.h"

namespace kivo::cli {
namespace {

constexpr std::uint32_t kControlCExit = 0xC000013AU;  // STATUS_CONTROL_C_EXIT

bool IsSystemStatus(std::uint32_t code) {
    return code >= 0xC0000000U;  // NTSTATUS errors: the process was ended, it did not exit
}

}  // namespace

std::string DescribeWaitStatus(int status) {
    const auto code = static_cast<std::uint32_t>(status);
    if (code == kControlCExit) {
        return "stopped by Ctrl+C";
    }
    if (IsSystemStatus(code)) {
        char text[16];
        std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(code));
        return std::string("ended by the system with status ") + text;
    }
    return "exited with status " + std::to_string(code);
}

int ExitStatusOf(int status) {
    const auto code = static_cast<std::uint32_t>(status);
    if (code == kControlCExit) {
        return 130;  // as a shell counts SIGINT
    }
    if (IsSystemStatus(code) || code > 255) {
        return kExitSoftware;
    }
    return static_cast<int>(code);
}

}  // namespace kivo::cli
