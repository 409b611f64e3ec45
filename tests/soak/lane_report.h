// What a lane process tells the soak, one line each through a pipe:
//   upload NUMBER STATUS NEW-LOG-LINES RUN-MS
//   mismatch TEXT
//   fd-leak TEXT
#pragma once

#include <cstdint>
#include <string>

namespace kivo::soak {

// The writing end, in the lane process. Does not own the descriptor.
class LaneReport {
public:
    explicit LaneReport(int fd) : fd_(fd) {}

    void Upload(int number, int status, std::size_t new_log_lines, std::uint64_t run_ms);
    void Mismatch(const std::string& text);
    void FdLeak(const std::string& text);

private:
    void Line(const std::string& line);
    int fd_;
};

}  // namespace kivo::soak
