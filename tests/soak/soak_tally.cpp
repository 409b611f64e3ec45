#include "tests/soak/soak_tally.h"

#include <algorithm>
#include <cstdio>
#include <sstream>

namespace kivo::soak {

std::string SoakTally::Take(const std::string& line) {
    std::istringstream in(line);
    std::string what;
    in >> what;
    if (what == "upload") {
        int number = 0;
        int status = -1;
        std::uint64_t log_lines = 0;
        std::uint64_t ms = 0;
        in >> number >> status >> log_lines >> ms;
        ++uploads_;
        if (status == 0) {
            ++successes_;
        }
        if (number >= 1 && static_cast<std::size_t>(number) <= plans_.size()) {
            ++faults_[static_cast<std::size_t>(plans_[static_cast<std::size_t>(number - 1)].fault)];
        }
        log_lines_ += log_lines;
        longest_ms_ = std::max(longest_ms_, ms);
        if (!verbose_ || number < 1 || static_cast<std::size_t>(number) > plans_.size()) {
            return {};
        }
        char took[32];
        std::snprintf(took, sizeof took, "%.1f s", static_cast<double>(ms) / 1000.0);
        return "soak: " + Describe(plans_[static_cast<std::size_t>(number - 1)]) + ": exit status " +
               std::to_string(status) + ", " + took;
    }
    const std::string rest = line.size() > what.size() + 1 ? line.substr(what.size() + 1) : "";
    if (what == "mismatch") {
        ++mismatches_;
        return "soak: mismatch: " + rest;
    }
    if (what == "fd-leak") {
        ++fd_leaks_;
        return "soak: fd-leak: " + rest;
    }
    ++mismatches_;
    return "soak: mismatch: a lane said '" + line + "'";
}

std::string SoakTally::Summary() const {
    auto count = [&](Fault f) { return std::to_string(faults_[static_cast<std::size_t>(f)]); };
    char longest[32];
    std::snprintf(longest, sizeof longest, "%.1fs", static_cast<double>(longest_ms_) / 1000.0);
    return "soak: uploads=" + std::to_string(uploads_) + " successes=" + std::to_string(successes_) +
           " silent=" + count(Fault::Silent) + " bad-answer=" + count(Fault::BadAnswer) +
           " nak=" + count(Fault::Nak) + " accept-delay=" + count(Fault::AcceptDelay) +
           " cut=" + count(Fault::Cut) + " stall=" + count(Fault::Stall) +
           " log-lines=" + std::to_string(log_lines_) + " mismatches=" + std::to_string(mismatches_) +
           " fd-leaks=" + std::to_string(fd_leaks_) + " longest-run=" + longest;
}

}  // namespace kivo::soak
