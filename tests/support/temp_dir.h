// A fresh directory for one test, removed with everything in it afterwards.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace kivo::test {

class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    // Path of a name inside the directory, as text.
    std::string File(const std::string& name) const { return (path_ / name).string(); }
    // Writes a file inside the directory and returns its path.
    std::string Write(const std::string& name, const std::vector<std::uint8_t>& bytes) const;

private:
    std::filesystem::path path_;
};

std::vector<std::uint8_t> ReadAll(const std::string& path);

// The lines of a text file (without their line feeds; a CR stays), none when
// it cannot be read.
std::vector<std::string> ReadLines(const std::string& path);

}  // namespace kivo::test
