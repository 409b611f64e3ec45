#include "tests/soak/sim_store.h"

#include <fstream>

namespace kivo::soak {
namespace {

// The text of "key": value in one flat JSON line, quotes taken off.
std::string Field(const std::string& line, const std::string& key) {
    const std::string marker = "\"" + key + "\":";
    const std::size_t at = line.find(marker);
    if (at == std::string::npos) {
        return {};
    }
    std::size_t begin = at + marker.size();
    std::size_t end = begin;
    if (begin < line.size() && line[begin] == '"') {
        ++begin;
        end = line.find('"', begin);
    } else {
        end = line.find_first_of(",}", begin);
    }
    return end == std::string::npos ? std::string() : line.substr(begin, end - begin);
}

}  // namespace

std::vector<StoredFrame> ReadStoredFrames(const std::string& folder) {
    std::vector<StoredFrame> frames;
    std::ifstream in(folder + "/frames.jsonl");
    for (std::string line; std::getline(in, line);) {
        if (line.empty()) {
            continue;
        }
        StoredFrame f;
        f.complete = Field(line, "complete") == "true";
        f.header_ok = Field(line, "header_ok") == "true";
        f.checksum_ok = Field(line, "checksum_ok") == "true";
        const std::string kind = Field(line, "kind");
        f.kind = kind.empty() ? 0 : std::stoi(kind);
        const std::string received = Field(line, "received");
        f.received = received.empty() ? 0 : std::stoull(received);
        f.file = Field(line, "file");
        frames.push_back(f);
    }
    return frames;
}

}  // namespace kivo::soak
