// The JSON lines a program wrote (kivo-cli upload --json), each read by an
// independent JSON reader (nlohmann/json). A line that is no JSON object
// makes the test fail where it is read.
#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace kivo::test {

using Json = nlohmann::json;

// Every line of `text` as a JSON object; `bad` receives the first line that
// is not one (empty when all are).
std::vector<Json> ParseJsonLines(const std::string& text, std::string& bad);

// The objects whose "event" is `event`.
std::vector<Json> Events(const std::vector<Json>& lines, const std::string& event);

}  // namespace kivo::test
