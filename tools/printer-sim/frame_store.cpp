/*
 * Numbers the complete frames and, when a folder is given, writes each payload to a file and then
 * appends a JSON line naming it to frames.jsonl. The payload goes first, so a record is never
 * added for a payload whose write failed. Open must succeed before anything is stored; with an
 * empty folder name it touches nothing and frames are only counted.
 */
#include "tools/printer-sim/frame_store.h"

#include <cstdio>
#include <iostream>
#include <string_view>

#include "settings/display_text.h"

namespace kivo::sim {
namespace {

constexpr unsigned kStoreFolderMode = 0700;
// Others may read the files by their own mode, but a folder made here with 0700 keeps ordinary
// other users from reaching them.
constexpr unsigned kStoreFileMode = 0644;

}  // namespace

FrameStore::FrameStore(std::string folder) : folder_(std::move(folder)) {}

bool FrameStore::Open(std::string* error) {
    return folder_.empty() || place_.Open(folder_, kStoreFolderMode, "the frames", error);
}

// The line must bring its own newline, as both callers' formats do.
bool FrameStore::AppendJson(const std::string& line) {
    std::string error;
    if (!place_.Append("frames.jsonl", line, kStoreFileMode, &error)) {
        std::cerr << "printer-sim: " << DisplayText(error) << "\n";
        return false;
    }
    return true;
}

bool FrameStore::Store(const ReceivedFrame& frame, const char* link, const std::string& address,
                       std::uint64_t last_byte_us) {
    // Counted before anything can fail, so frames() includes frames that were not stored, and a
    // failed write uses up its number.
    ++sequence_;
    if (folder_.empty()) {
        return true;
    }
    // Sequence 7 of kind 2 gives frame-0007-kind2.bin; from 10000 on the number simply grows
    // wider. The longest name, with 20 digits and an 11-character kind, is 46 characters and fits.
    char name[64];
    std::snprintf(name, sizeof name, "frame-%04llu-kind%d.bin",
                  static_cast<unsigned long long>(sequence_), frame.kind);
    // Written under a new name of its own, then renamed: a reader never
    // sees half a payload.
    const std::string_view payload(reinterpret_cast<const char*>(frame.payload.data()), frame.payload.size());
    if (std::string error; !place_.WriteWhole(name, payload, kStoreFileMode, &error)) {
        std::cerr << "printer-sim: " << DisplayText(error) << "\n";
        return false;
    }
    // The address is one of the listeners' own, given as a dotted IPv4
    // address: nothing in it needs escaping.
    const std::string reached = address.empty() ? std::string() : ",\"address\":\"" + address + "\"";
    char json[512];
    std::snprintf(json, sizeof json,
                  "{\"seq\":%llu,\"kind\":%d,\"length\":%u,\"received\":%zu,\"header_ok\":%s,"
                  "\"checksum_ok\":%s,\"complete\":true,\"link\":\"%s\"%s,\"file\":\"%s\","
                  "\"last_byte_us\":%llu}\n",
                  static_cast<unsigned long long>(sequence_), frame.kind, frame.length,
                  frame.payload.size(), frame.header_ok ? "true" : "false",
                  frame.checksum_ok ? "true" : "false", link, reached.c_str(), name,
                  static_cast<unsigned long long>(last_byte_us));
    return AppendJson(json);
}

bool FrameStore::NoteIncomplete(int kind, std::uint32_t length, std::size_t received,
                                const char* link) {
    if (folder_.empty()) {
        return true;
    }
    // Sequence 0 marks a record without a payload file: complete frames start at 1. The counter is
    // left alone, so frames() does not include these.
    char json[256];
    std::snprintf(json, sizeof json,
                  "{\"seq\":0,\"kind\":%d,\"length\":%u,\"received\":%zu,\"header_ok\":false,"
                  "\"checksum_ok\":false,\"complete\":false,\"link\":\"%s\"}\n",
                  kind, length, received, link);
    return AppendJson(json);
}

}  // namespace kivo::sim
