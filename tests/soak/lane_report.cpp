#include "tests/soak/lane_report.h"

#include <unistd.h>

#include <cerrno>

namespace kivo::soak {

void LaneReport::Line(const std::string& line) {
    std::string text = line;
    for (char& c : text) {
        if (c == '\n' || c == '\r') {
            c = ' ';
        }
    }
    text += '\n';
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd_, text.data() + done, text.size() - done);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return;  // the soak has gone; nobody is left to tell
        }
        done += static_cast<std::size_t>(n);
    }
}

void LaneReport::Upload(int number, int status, std::size_t new_log_lines, std::uint64_t run_ms) {
    Line("upload " + std::to_string(number) + " " + std::to_string(status) + " " +
         std::to_string(new_log_lines) + " " + std::to_string(run_ms));
}

void LaneReport::Mismatch(const std::string& text) {
    Line("mismatch " + text);
}

void LaneReport::FdLeak(const std::string& text) {
    Line("fd-leak " + text);
}

}  // namespace kivo::soak
