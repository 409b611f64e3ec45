// The progress line a terminal shows for an upload, made to fit the
// terminal's width: the stage in words and, once the frame's size is known,
// a bar, the share sent, the bytes and the rate, each left out in turn
// (the rate first, then the bytes) where the width is short.
#pragma once

#include <cstddef>
#include <string>

namespace kivo::cli {

struct ProgressFacts {
    std::string lead;   // what goes before the stage (the port, padded), or empty
    std::string stage;  // the stage in words
    std::size_t bytes = 0;
    std::size_t total = 0;  // the frame's size; 0 while it is not known
    double rate = -1;       // bytes per second; negative: none to show
};

// The line, at most `columns` - 1 characters long, so that the terminal
// never wraps it (a wrapped line spoils the redraw in place).
std::string ProgressLine(const ProgressFacts& facts, std::size_t columns);

// A rate in the unit that suits it: "512 B/s", "11.2 KiB/s", "1.50 MiB/s".
std::string RateText(double bytes_per_second);

// How wide the terminal is: $COLUMNS when it holds a width, else what the
// terminal says (0: it said nothing), else 80.
std::size_t TerminalWidth(const char* columns_variable, std::size_t terminal_columns);
// The same for the rows: $LINES, else what the terminal shows, else 24.
std::size_t TerminalHeight(const char* lines_variable, std::size_t terminal_rows);

}  // namespace kivo::cli
