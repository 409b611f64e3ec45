// The command line of `kivo-cli upload`, as understood.
#pragma once

#include <string>
#include <vector>

namespace kivo::cli {

// How many uploads run at the same time unless --jobs says otherwise: a
// bench of printers at once, not a whole building's network.
inline constexpr int kDefaultJobs = 16;
// The most --jobs may ask for: each upload is a process with two pipes
// back to this one.
inline constexpr int kMostJobs = 256;

struct UploadOptions {
    std::vector<std::string> ports;  // one upload per port, in this order
    // Where each port was given, for messages: "FILE line N (X)";
    // empty for a port given with --port (filled by TakePortsFile).
    std::vector<std::string> port_origins;
    std::string ports_from;  // --ports-from: a file of ports, "-" for standard input
    int jobs = kDefaultJobs;
    std::string report;  // --report: where the run's JSON summary goes
    int baud = 38400;
    int kind = 0;
    bool no_log = false;
    bool json = false;
    std::string file;
};

}  // namespace kivo::cli
