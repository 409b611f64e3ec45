#include "tools/kivo-cli/json_writer.h"

#include <charconv>
#include <cmath>

#include <nlohmann/json.hpp>

namespace kivo::cli {

void AppendJsonString(std::string& out, std::string_view text) {
    // nlohmann/json escapes what JSON needs, passes UTF-8 through and
    // replaces what is no UTF-8 with U+FFFD.
    out += nlohmann::json(std::string(text)).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string JsonString(std::string_view text) {
    std::string out;
    AppendJsonString(out, text);
    return out;
}

void JsonObject::Key(std::string_view key) {
    if (body_.size() > 1) {
        body_ += ',';
    }
    AppendJsonString(body_, key);
    body_ += ':';
}

JsonObject& JsonObject::Add(std::string_view key, std::string_view value) {
    Key(key);
    AppendJsonString(body_, value);
    return *this;
}

JsonObject& JsonObject::Add(std::string_view key, bool value) {
    return AddRaw(key, value ? "true" : "false");
}

JsonObject& JsonObject::Add(std::string_view key, double value) {
    if (!std::isfinite(value)) {
        return AddNull(key);
    }
    char text[32];
    const auto [end, ec] = std::to_chars(text, text + sizeof text, value);
    return AddRaw(key, ec == std::errc() ? std::string_view(text, static_cast<std::size_t>(end - text))
                                         : std::string_view("null"));
}

JsonObject& JsonObject::AddNull(std::string_view key) { return AddRaw(key, "null"); }

JsonObject& JsonObject::AddRaw(std::string_view key, std::string_view json) {
    Key(key);
    body_.append(json);
    return *this;
}

JsonArray& JsonArray::AddRaw(std::string_view json) {
    if (body_.size() > 1) {
        body_ += ',';
    }
    body_.append(json);
    return *this;
}

}  // namespace kivo::cli
