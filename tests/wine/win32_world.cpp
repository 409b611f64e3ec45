/*
 * Hands the tests what the simulator's side left for them: the settings come from the environment,
 * the stored frames from the folder one of them names. Nothing is cached, so each call sees what
 * is stored by then. The rest makes the files the tests upload.
 */
#include "tests/wine/win32_world.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

namespace kivo::test {

std::string WorldSetting(const char* name) {
    const char* value = std::getenv(name);
    // EXPECT does not end the test, so the empty string below stands in for a null pointer.
    EXPECT_NE(value, nullptr) << name << " is not set: run this test through win32_world.sh";
    return value != nullptr ? value : "";
}

protocol::AnswerMask WorldAnswerMask() {
    std::istringstream text(WorldSetting("KIVO_TEST_ANSWER_MASK"));
    protocol::AnswerMask mask{};
    for (auto& byte : mask) {
        // Read as a number, since extraction into a byte type would take one character; a mask
        // that runs short leaves the remaining bytes 0.
        unsigned value = 0;
        text >> std::hex >> value;
        byte = static_cast<std::uint8_t>(value);
    }
    return mask;
}

std::vector<std::uint8_t> StoredPayload(int kind) {
    namespace fs = std::filesystem;
    const fs::path store = WorldSetting("KIVO_TEST_STORE");
    std::error_code ec;
    const std::string suffix = "-kind" + std::to_string(kind) + ".bin";
    // With ec, a folder that cannot be opened gives no entries instead of an exception.
    for (const auto& entry : fs::directory_iterator(store, ec)) {
        const std::string name = entry.path().filename().string();
        if (name.size() > suffix.size() && name.ends_with(suffix)) {
            std::ifstream in(entry.path(), std::ios::binary);
            return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        }
    }
    return {};
}

std::vector<std::string> StoredAddresses() {
    std::ifstream in(std::filesystem::path(WorldSetting("KIVO_TEST_STORE")) / "frames.jsonl");
    std::vector<std::string> addresses;
    const std::string key = "\"address\":\"";
    for (std::string line; std::getline(in, line);) {
        const std::size_t at = line.find(key);
        if (at == std::string::npos) continue;
        const std::size_t from = at + key.size();
        addresses.push_back(line.substr(from, line.find('"', from) - from));
    }
    return addresses;
}

std::string WriteTempFile(const std::string& name, const std::vector<std::uint8_t>& bytes) {
    const std::filesystem::path path = std::filesystem::temp_directory_path() / name;
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return path.string();
}

std::vector<std::uint8_t> Pattern(std::size_t size) {
    std::vector<std::uint8_t> bytes(size);
    for (std::size_t i = 0; i < size; ++i) {
        // The first term repeats every 256 bytes, so each 2048-byte block adds 13: byte 0 is 0,
        // byte 2048 is 13.
        bytes[i] = static_cast<std::uint8_t>((i * 7 + (i >> 11) * 13) & 0xFF);
    }
    return bytes;
}

}  // namespace kivo::test
