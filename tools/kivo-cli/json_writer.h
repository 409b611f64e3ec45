// JSON text for kivo-cli's --json output: one object per line, built key by
// key. Strings go through nlohmann/json: escaped as JSON needs (quote,
// backslash, control characters), UTF-8 text as it is, and what is no UTF-8
// (possible in Linux file names) U+FFFD, so that every line is valid JSON
// for any reader. nlohmann/json stays out of this header: only json_writer.cpp
// compiles it.
#pragma once

#include <concepts>
#include <string>
#include <string_view>

namespace kivo::cli {

// Appends `text` to `out` as a JSON string, quotes included.
void AppendJsonString(std::string& out, std::string_view text);

// `text` as a JSON string, quotes included.
std::string JsonString(std::string_view text);

class JsonObject {
public:
    JsonObject& Add(std::string_view key, std::string_view value);
    JsonObject& Add(std::string_view key, const char* value) { return Add(key, std::string_view(value)); }
    JsonObject& Add(std::string_view key, const std::string& value) { return Add(key, std::string_view(value)); }
    JsonObject& Add(std::string_view key, bool value);
    // A number; one that is not finite is written as null.
    JsonObject& Add(std::string_view key, double value);
    template <std::integral T>
        requires(!std::same_as<T, bool>)
    JsonObject& Add(std::string_view key, T value) {
        return AddRaw(key, std::to_string(value));
    }
    JsonObject& AddNull(std::string_view key);
    // A value that is JSON text already (an object or an array made here).
    JsonObject& AddRaw(std::string_view key, std::string_view json);

    // The object, without a line end.
    std::string Text() const { return body_ + "}"; }

private:
    void Key(std::string_view key);

    std::string body_ = "{";
};

class JsonArray {
public:
    JsonArray& AddRaw(std::string_view json);
    JsonArray& Add(const JsonObject& object) { return AddRaw(object.Text()); }
    std::string Text() const { return body_ + "]"; }

private:
    std::string body_ = "[";
};

}  // namespace kivo::cli
