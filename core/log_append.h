// Appends one line to the download log, each system with its own calls: on
// Linux an O_APPEND write, on Windows a FILE_APPEND_DATA handle, so that
// lines of several programs writing at once never overwrite each other.
#pragma once

#include <string>

namespace kivo {

// Appends `line` to the file at `path` (made if missing). False with `error`
// saying what failed and naming the file.
bool AppendLogLine(const std::string& path, const std::string& line, std::string* error);

}  // namespace kivo
