// Writes kivo-cli's output file (frame -o): "-" writes to standard output;
// any other path goes to files::WriteOutputFile (core/safe_file.h): a device,
// FIFO or terminal written in place, a link followed, a regular file
// replaced whole in its folder (complete or not there, its mode kept).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace kivo::cli {

// Returns an empty string on success, else what went wrong.
std::string WriteWholeFile(const std::string& path, const std::uint8_t* data, std::size_t size);

}  // namespace kivo::cli
