// How a Windows program's command line carries its arguments.
#pragma once

#include <string>

namespace kivo::cli {

// Quotes one argument for a Windows command line so that the C run-time's
// parser gives it back unchanged (spaces, quotes, trailing backslashes).
// In upload_child_windows.cpp.
std::string QuoteArgument(const std::string& arg);

}  // namespace kivo::cli
