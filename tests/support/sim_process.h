// A printer-sim process for end-to-end tests: started with the given
// arguments and settings, ready once it has reported every listener, line and
// device, stopped with SIGTERM at the end.
#pragma once

#include <sys/types.h>

#include <memory>
#include <string>
#include <vector>

#include "tests/support/child_process.h"

namespace kivo::test {

class SimProcess {
public:
    // `ready_lines`: how many "listening on" / "line at" / "device at" lines to wait for.
    SimProcess(const std::string& program, const std::vector<std::string>& args,
               const std::vector<std::string>& env, const std::string& output_file,
               int ready_lines);
    ~SimProcess();
    SimProcess(const SimProcess&) = delete;
    SimProcess& operator=(const SimProcess&) = delete;

    bool ready() const { return ready_; }
    pid_t pid() const;
    // Descriptors the simulator holds now.
    std::size_t OpenDescriptors() const;
    // Sends SIGTERM and waits; returns the exit status (or 128 + signal).
    int Stop();

private:
    std::unique_ptr<ChildProcess> process_;
    bool ready_ = false;
};

}  // namespace kivo::test
