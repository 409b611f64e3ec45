// Number of descriptors this process holds now, for leak checks.
#pragma once

#include <cstddef>
#include <filesystem>

namespace kivo::test {

inline std::size_t OpenDescriptorCount() {
    std::size_t n = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        ++n;
    }
    return n;
}

}  // namespace kivo::test
