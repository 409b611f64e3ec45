// A small JSON writer for kivo-cli's machine-readable output: one document,
// written as it is built, indented two spaces a level. Strings are escaped as
// JSON asks (quote, backslash and every control character), UTF-8 is passed
// through, and bytes that are not UTF-8 become U+FFFD, so that what a device
// or a file name brings along never breaks the document.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kivo::cli {

class JsonWriter {
public:
    JsonWriter& BeginObject();
    JsonWriter& EndObject();
    JsonWriter& BeginArray();
    JsonWriter& EndArray();
    // The name of the next member of the object being written.
    JsonWriter& Key(std::string_view name);

    JsonWriter& String(std::string_view value);
    JsonWriter& Int(std::int64_t value);
    JsonWriter& Bool(bool value);
    JsonWriter& Null();

    // Key(name) and then the value.
    JsonWriter& Member(std::string_view name, std::string_view value) { return Key(name).String(value); }
    JsonWriter& Member(std::string_view name, const char* value) { return Key(name).String(value); }
    JsonWriter& Member(std::string_view name, std::int64_t value) { return Key(name).Int(value); }
    JsonWriter& Member(std::string_view name, bool value) { return Key(name).Bool(value); }

    // The document so far; whole once every object and array is ended. Ends
    // with a line feed then.
    std::string Text() const;

private:
    void BeforeValue();
    void Close(char bracket);
    void Indent();

    struct Level {
        bool empty = true;
    };
    std::string out_;
    std::vector<Level> levels_;
    bool after_key_ = false;
};

// value as a JSON string, quotes included.
std::string JsonString(std::string_view value);

}  // namespace kivo::cli
