// --ports-from FILE: the ports of a large run, one a line, read the same on
// every system. Blank lines and comments (from a '#' at a line's start or
// after a space or tab to the line's end) are skipped; spaces and tabs
// around a port and a CR before the line feed are dropped. "-" reads
// standard input.
#pragma once

#include <istream>
#include <string>

#include "tools/kivo-cli/upload_options.h"

namespace kivo::cli {

// A ports file larger than this is refused rather than read on (/dev/zero
// given by mistake must not fill the memory).
inline constexpr std::size_t kMostPortsFileBytes = 1024 * 1024;

// Appends the ports of `in` (named `name` in messages) to o.ports, each
// with its origin "NAME line N (PORT)". Returns 0, or kExitUsage with `message`
// naming the file and the line of a value that cannot be a port, or a file
// that names none.
int TakePortsText(std::istream& in, const std::string& name, UploadOptions& o, std::string& message);

// The same for o.ports_from: the file (or standard input for "-"); a file
// that cannot be read is kExitNoInput, naming it.
int TakePortsFile(UploadOptions& o, std::string& message);

}  // namespace kivo::cli
