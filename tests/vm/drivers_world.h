// What every test in the virtual machine shares: the kernel's own drivers
// loaded once (usblp, dummy_hcd with three controllers, the printer and ACM
// gadget functions, cdc_acm, ftdi_sio, parport_pc and lp), the programs under
// test, and the folder the host shares with the guest.
#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "tests/support/run_process.h"

namespace kivo::test {

// kivo-cli and printer-sim of this build.
extern const std::string kCli;
extern const std::string kSim;

// The run's work folder, shared with the host (the guest's current folder).
std::string WorkFolder();

// Runs a program in the guest and returns what it printed (for messages).
ProcessResult Run(const std::vector<std::string>& argv);

// A file's whole text; empty when it cannot be read.
std::string ReadText(const std::string& path);

using Clock = std::chrono::steady_clock;

// Seconds from `start` until now, for the timings the cases report.
inline double SecondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// The kernel's ring buffer lines that contain `text`.
std::vector<std::string> KernelLines(const std::string& text);

}  // namespace kivo::test
