// What printer-sim kept in its store folder: one JSON line per frame in
// frames.jsonl, and the payload of each complete frame in a file named there.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kivo::soak {

struct StoredFrame {
    bool complete = false;
    bool header_ok = false;
    bool checksum_ok = false;
    int kind = 0;
    std::uint64_t received = 0;
    std::string file;  // the payload's file name in the folder (complete frames only)
};

// The frames recorded in the folder's frames.jsonl, oldest first; none when
// there is no such file yet.
std::vector<StoredFrame> ReadStoredFrames(const std::string& folder);

}  // namespace kivo::soak
