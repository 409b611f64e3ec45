#include "tests/support/upload_world.h"

#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>
#include <thread>

#include "tests/support/dev_settings.h"

namespace kivo::test {
namespace {

std::uint64_t Number(const std::string& text) {
    return text.empty() ? 0 : std::stoull(text);
}

}  // namespace

std::string JsonLineField(const std::string& line, const std::string& key) {
    const std::string marker = "\"" + key + "\":";
    const std::size_t at = line.find(marker);
    if (at == std::string::npos) {
        return {};
    }
    std::size_t begin = at + marker.size();
    std::size_t end = 0;
    if (begin < line.size() && line[begin] == '"') {
        ++begin;
        end = line.find('"', begin);
    } else {
        end = line.find_first_of(",}", begin);
    }
    return end == std::string::npos ? std::string() : line.substr(begin, end - begin);
}

Bytes Pattern(std::size_t n, unsigned seed) {
    Bytes b(n);
    std::uint32_t x = seed * 2654435761u + 1;
    for (std::size_t i = 0; i < n; ++i) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        b[i] = static_cast<std::uint8_t>(x);
    }
    return b;
}

Bytes Window(const Bytes& file, std::size_t offset, std::size_t length) {
    Bytes out(length, 0);
    for (std::size_t i = 0; i < length && offset + i < file.size(); ++i) {
        out[i] = file[offset + i];
    }
    return out;
}

std::string FirstDifference(const Bytes& got, const Bytes& want) {
    if (got == want) {
        return {};
    }
    std::size_t i = 0;
    while (i < got.size() && i < want.size() && got[i] == want[i]) {
        ++i;
    }
    std::ostringstream text;
    text << got.size() << " bytes where " << want.size() << " were expected; first difference at byte " << i;
    return text.str();
}

UploadWorld::UploadWorld(std::string cli, std::string sim)
    : log(dir.File("log/FW_LOG.TXT")), store(dir.File("store")), cli_(std::move(cli)), sim_(std::move(sim)) {
    const std::string text = "[ports]\nCOM3 = " + Tty() + "\nCOM5 = " + dir.File("no-such-tty") +
                             "\nLPT2 = " + Lp() + "\n[log]\npath = " + log + "\n" +
                             DevelopmentServiceSection();
    conf = dir.Write("kivo.conf", Bytes(text.begin(), text.end()));
}

std::unique_ptr<SimProcess> UploadWorld::StartSim(std::vector<std::string> args, int ready_lines) {
    args.insert(args.end(), {"--store", store});
    return std::make_unique<SimProcess>(sim_, args, Env(), dir.File("sim.log"), ready_lines);
}

ProcessResult UploadWorld::Upload(const std::string& port, int kind, const std::string& file,
                                  const std::vector<std::string>& extra) const {
    std::vector<std::string> argv = {cli_, "upload", "--port", port, "--kind", std::to_string(kind)};
    argv.insert(argv.end(), extra.begin(), extra.end());
    argv.push_back(file);
    return RunProcess(argv, Env());
}

Bytes UploadWorld::Stored(int seq, int kind) const {
    char name[64];
    std::snprintf(name, sizeof name, "frame-%04d-kind%d.bin", seq, kind);
    return ReadAll(store + "/" + name);
}

std::vector<StoredFrameLine> UploadWorld::FrameLines() const {
    std::vector<StoredFrameLine> frames;
    for (const std::string& line : ReadLines(store + "/frames.jsonl")) {
        if (line.empty()) {
            continue;
        }
        StoredFrameLine f;
        f.complete = JsonLineField(line, "complete") == "true";
        f.kind = static_cast<int>(Number(JsonLineField(line, "kind")));
        f.received = Number(JsonLineField(line, "received"));
        f.last_byte_us = Number(JsonLineField(line, "last_byte_us"));
        f.file = JsonLineField(line, "file");
        frames.push_back(f);
    }
    return frames;
}

std::vector<StoredFrameLine> UploadWorld::WaitForFrameLines(std::size_t count, int timeout_ms) const {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    std::vector<StoredFrameLine> frames = FrameLines();
    while (frames.size() < count && std::chrono::steady_clock::now() < end) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        frames = FrameLines();
    }
    return frames;
}

std::string UploadWorld::SimOutput() const {
    std::ifstream in(dir.File("sim.log"));
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace kivo::test
