#include "tests/soak/sim_store.h"

#include <fstream>

#include "tests/support/upload_world.h"

namespace kivo::soak {

using test::JsonLineField;

std::vector<StoredFrame> ReadStoredFrames(const std::string& folder) {
    std::vector<StoredFrame> frames;
    std::ifstream in(folder + "/frames.jsonl");
    for (std::string line; std::getline(in, line);) {
        if (line.empty()) {
            continue;
        }
        StoredFrame f;
        f.complete = JsonLineField(line, "complete") == "true";
        f.header_ok = JsonLineField(line, "header_ok") == "true";
        f.checksum_ok = JsonLineField(line, "checksum_ok") == "true";
        const std::string kind = JsonLineField(line, "kind");
        f.kind = kind.empty() ? 0 : std::stoi(kind);
        const std::string received = JsonLineField(line, "received");
        f.received = received.empty() ? 0 : std::stoull(received);
        f.file = JsonLineField(line, "file");
        frames.push_back(f);
    }
    return frames;
}

}  // namespace kivo::soak
