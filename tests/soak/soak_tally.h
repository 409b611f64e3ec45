// The soak's count of the lines its lanes reported (lane_report.h) and the
// summary line made from it.
#pragma once

#include <cstdint>
#include <iterator>
#include <string>
#include <vector>

#include "tests/soak/upload_plan.h"

namespace kivo::soak {

// The soak's count of everything the lanes reported.
class SoakTally {
public:
    SoakTally(const std::vector<UploadPlan>& plans, bool verbose) : plans_(plans), verbose_(verbose) {}

    // Takes one line from a lane; returns the text to print, if any.
    std::string Take(const std::string& line);
    void AddMismatch() { ++mismatches_; }
    void AddFdLeak() { ++fd_leaks_; }

    int uploads() const { return uploads_; }
    int mismatches() const { return mismatches_; }
    int fd_leaks() const { return fd_leaks_; }
    // soak: uploads=N successes=S silent=a ... longest-run=T.Ts
    std::string Summary() const;

private:
    const std::vector<UploadPlan>& plans_;
    bool verbose_ = false;
    int uploads_ = 0;
    int successes_ = 0;
    int faults_[std::size(kAllFaults)] = {};
    std::uint64_t log_lines_ = 0;
    int mismatches_ = 0;
    int fd_leaks_ = 0;
    std::uint64_t longest_ms_ = 0;
};

}  // namespace kivo::soak
