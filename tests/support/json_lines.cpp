#include "tests/support/json_lines.h"

#include <sstream>

namespace kivo::test {

std::vector<Json> ParseJsonLines(const std::string& text, std::string& bad) {
    std::vector<Json> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        Json object = Json::parse(line, nullptr, false);
        if (object.is_discarded() || !object.is_object()) {
            if (bad.empty()) bad = line.empty() ? "(an empty line)" : line;
            continue;
        }
        lines.push_back(std::move(object));
    }
    return lines;
}

std::vector<Json> Events(const std::vector<Json>& lines, const std::string& event) {
    std::vector<Json> found;
    for (const Json& line : lines) {
        if (line.value("event", "") == event) found.push_back(line);
    }
    return found;
}

}  // namespace kivo::test
