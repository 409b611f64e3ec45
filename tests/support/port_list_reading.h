// Reading kivo-cli ports' output back in the tests that run it: a device
// line's columns, and one device's entry in the JSON document.
#pragma once

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace kivo::test {

// A device line's columns: runs of two or more spaces part them.
inline std::vector<std::string> Columns(const std::string& line) {
    std::vector<std::string> columns;
    std::size_t at = 0;
    while (at < line.size()) {
        std::size_t gap = line.find("  ", at);
        if (gap == std::string::npos) gap = line.size();
        columns.push_back(line.substr(at, gap - at));
        at = line.find_first_not_of(' ', gap);
        if (at == std::string::npos) break;
    }
    return columns;
}

// The JSON entry whose member key is value, in an array; null when none is.
inline nlohmann::json Entry(const nlohmann::json& array, const std::string& key, const std::string& value) {
    for (const nlohmann::json& e : array) {
        if (e.contains(key) && e.at(key) == value) return e;
    }
    return nlohmann::json();
}

}  // namespace kivo::test
