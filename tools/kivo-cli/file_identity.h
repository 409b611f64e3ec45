// What tells one state of a file from another: whether the file an upload
// read is still the one that was checked (same file, same size, same time of
// its last change).
#pragma once

#include <cstdint>
#include <string>

namespace kivo::cli {

struct FileIdentity {
    bool exists = false;
    std::uint64_t volume = 0;  // the device (Linux) or volume serial (Windows)
    std::uint64_t file = 0;    // the inode (Linux) or file index (Windows)
    std::uint64_t size = 0;
    std::int64_t modified_seconds = 0;
    std::int64_t modified_nanoseconds = 0;

    bool operator==(const FileIdentity&) const = default;
};

FileIdentity IdentifyFile(const std::string& path);

}  // namespace kivo::cli
