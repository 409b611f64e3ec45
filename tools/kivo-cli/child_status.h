// How a child kivo-cli ended, from what the system reports of it: a wait
// status on Linux, an exit code on Windows.
#pragma once

#include <string>

namespace kivo::cli {

// The words for how a process ended: "exited with status 3", "killed by
// signal 9 (Killed)", "stopped by Ctrl+C".
std::string DescribeWaitStatus(int status);

// Its exit status as a shell gives it: the status, or 128 + the signal
// (Ctrl+C on Windows counts as SIGINT's 130).
int ExitStatusOf(int status);

}  // namespace kivo::cli
