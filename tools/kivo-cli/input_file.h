// Whether a path can serve as a firmware or font file.
#pragma once

#include <string>

namespace kivo::cli {

// Why the file cannot serve as an input file ("no such file", "is a
// directory", "not a regular file", "the file is empty", or the system's
// reason), or empty.
std::string InputFileProblem(const std::string& path);

}  // namespace kivo::cli
