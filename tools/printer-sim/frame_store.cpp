#include "tools/printer-sim/frame_store.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iostream>

#include "platform/posix/unique_fd.h"
#include "settings/display_text.h"

namespace kivo::sim {
namespace {

bool WriteAll(int fd, const void* data, std::size_t size) {
    const auto* p = static_cast<const std::uint8_t*>(data);
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = ::write(fd, p + done, size - done);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

}  // namespace

FrameStore::FrameStore(std::string folder) : folder_(std::move(folder)) {
    if (!folder_.empty()) {
        std::error_code ec;
        std::filesystem::create_directories(folder_, ec);
    }
}

bool FrameStore::AppendJson(const std::string& line) {
    const std::string path = folder_ + "/frames.jsonl";
    win::posix::UniqueFd fd(::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644));
    if (!fd.IsValid() || !WriteAll(fd.Get(), line.data(), line.size())) {
        std::cerr << "printer-sim: cannot write " << DisplayText(path) << ": " << std::strerror(errno) << "\n";
        return false;
    }
    return true;
}

bool FrameStore::Store(const ReceivedFrame& frame, const char* link, const std::string& address,
                       std::uint64_t last_byte_us) {
    ++sequence_;
    if (folder_.empty()) {
        return true;
    }
    char name[64];
    std::snprintf(name, sizeof name, "frame-%04llu-kind%d.bin",
                  static_cast<unsigned long long>(sequence_), frame.kind);
    const std::string path = folder_ + "/" + name;
    // Written beside, then renamed: a reader never sees half a payload.
    const std::string temp = path + ".part";
    {
        win::posix::UniqueFd fd(::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
        if (!fd.IsValid() || !WriteAll(fd.Get(), frame.payload.data(), frame.payload.size()) ||
            fd.Reset() != 0 || std::rename(temp.c_str(), path.c_str()) != 0) {
            std::cerr << "printer-sim: cannot store " << DisplayText(path) << ": " << std::strerror(errno) << "\n";
            return false;
        }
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
    char json[256];
    std::snprintf(json, sizeof json,
                  "{\"seq\":0,\"kind\":%d,\"length\":%u,\"received\":%zu,\"header_ok\":false,"
                  "\"checksum_ok\":false,\"complete\":false,\"link\":\"%s\"}\n",
                  kind, length, received, link);
    return AppendJson(json);
}

}  // namespace kivo::sim
