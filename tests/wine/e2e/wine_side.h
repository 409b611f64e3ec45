// What the Linux drivers of the Windows programs (the tests in this folder)
// share: their settings from the environment ctest gives them, and Linux
// paths as the Windows programs see them.
#pragma once

#include <cstdlib>
#include <string>

namespace kivo::test {

// A variable of the environment, empty when unset.
inline std::string Env(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? value : "";
}

// A Linux path as a Windows program sees it: wine's drive Z: is the root.
inline std::string WinePath(const std::string& path) {
    std::string out = "Z:" + path;
    for (char& c : out) {
        if (c == '/') c = '\\';
    }
    return out;
}

}  // namespace kivo::test
