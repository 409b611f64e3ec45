#include "tools/kivo-cli/progress_line.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstring>

namespace kivo::cli {
namespace {

constexpr std::size_t kWidestBar = 30;
constexpr std::size_t kNarrowestBar = 10;

std::string Percent(std::size_t bytes, std::size_t total) {
    const std::size_t percent = bytes >= total ? 100 : bytes * 100 / total;
    char text[8];
    std::snprintf(text, sizeof text, "%3zu%%", percent);
    return text;
}

std::string Bar(std::size_t bytes, std::size_t total, std::size_t width) {
    const std::size_t filled = bytes >= total ? width : bytes * width / total;
    return "[" + std::string(filled, '#') + std::string(width - filled, '-') + "]";
}

}  // namespace

std::string RateText(double bytes_per_second) {
    char text[32];
    if (!(bytes_per_second >= 0)) bytes_per_second = 0;
    if (bytes_per_second < 1024) {
        std::snprintf(text, sizeof text, "%.0f B/s", bytes_per_second);
    } else if (bytes_per_second < 1024 * 1024) {
        std::snprintf(text, sizeof text, "%.1f KiB/s", bytes_per_second / 1024);
    } else {
        std::snprintf(text, sizeof text, "%.2f MiB/s", bytes_per_second / (1024 * 1024));
    }
    return text;
}

std::string ProgressLine(const ProgressFacts& facts, std::size_t columns) {
    const std::size_t room = columns > 1 ? columns - 1 : 0;
    const std::string head = facts.lead + facts.stage;
    std::string line = head;
    if (facts.total > 0) {
        const std::string percent = Percent(facts.bytes, facts.total);
        const std::string counts = std::to_string(facts.bytes) + "/" + std::to_string(facts.total) + " bytes";
        const std::string rate = facts.rate >= 0 ? RateText(facts.rate) : std::string();
        // The most that fits: everything, then without the rate, then
        // without the bytes; the bar takes what room is left, up to its
        // widest; without room for its narrowest, only the share sent.
        const std::string tails[] = {
            " " + percent + " " + counts + (rate.empty() ? "" : " " + rate),
            " " + percent + " " + counts,
            " " + percent + (rate.empty() ? "" : " " + rate),
            " " + percent,
        };
        bool placed = false;
        for (const std::string& tail : tails) {
            const std::size_t used = head.size() + 1 + tail.size();  // the space before the bar
            if (used + kNarrowestBar + 2 <= room) {
                const std::size_t bar = std::min(kWidestBar, room - used - 2);
                line = head + " " + Bar(facts.bytes, facts.total, bar) + tail;
                placed = true;
                break;
            }
        }
        if (!placed) {
            // The share sent stays; the stage gives way.
            const std::string tail = " " + percent;
            line = (room > tail.size() ? head.substr(0, room - tail.size()) : std::string()) + tail;
        }
    }
    if (line.size() > room) line.resize(room);
    return line;
}

namespace {

// A size from a variable such as $COLUMNS, when it holds one; else 0.
std::size_t SizeVariable(const char* variable) {
    if (variable == nullptr) return 0;
    const char* end = variable + std::strlen(variable);
    std::size_t size = 0;
    const auto [stop, ec] = std::from_chars(variable, end, size);
    return ec == std::errc() && stop == end && size > 0 && size <= 10000 ? size : 0;
}

}  // namespace

std::size_t TerminalWidth(const char* columns_variable, std::size_t terminal_columns) {
    if (const std::size_t columns = SizeVariable(columns_variable); columns > 0) return columns;
    return terminal_columns > 0 ? terminal_columns : 80;
}

std::size_t TerminalHeight(const char* lines_variable, std::size_t terminal_rows) {
    if (const std::size_t rows = SizeVariable(lines_variable); rows > 0) return rows;
    return terminal_rows > 0 ? terminal_rows : 24;
}

}  // namespace kivo::cli
