// Writes a whole file so that it is either complete or not there: the bytes go
// to a temporary file beside it, which is renamed over the target at the end.
// "-" writes to standard output.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace kivo::cli {

// Returns an empty string on success, else what went wrong.
std::string WriteWholeFile(const std::string& path, const std::uint8_t* data, std::size_t size);

}  // namespace kivo::cli
