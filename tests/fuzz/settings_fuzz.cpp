// The settings reader over arbitrary text. The input is the file's text.
//
// Checked for every input:
// - a refused text names the file and a line of the text that is not blank,
//   gives a one-line reason, and leaves the caller's settings as they were;
// - accepted values keep to their ranges: ports only COM1..COM10 and
//   LPT1..LPT3, every path absolute, trimmed and free of control characters;
//   access codes exactly 100 distinct digests with a salt of 16 to 64 bytes
//   and 1000 to 10000000 rounds;
// - the same text with CR LF line ends reads exactly the same (settings or
//   error), and so does the text with a comment line added at its end;
// - accepted settings written out again in the plain form read back equal.
#include <algorithm>
#include <array>
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "platform/port_names.h"
#include "settings/settings.h"
#include "tests/fuzz/fuzz_check.h"

namespace {

using kivo::AccessCodeSettings;
using kivo::Settings;
using kivo::SettingsError;

const std::string kFile = "fuzz.conf";

bool SameCodes(const AccessCodeSettings& a, const AccessCodeSettings& b) {
    return a.mask == b.mask && a.salt == b.salt && a.rounds == b.rounds && a.digests == b.digests;
}

bool SameSettings(const Settings& a, const Settings& b) {
    if (a.source != b.source || a.ports != b.ports || a.log_path != b.log_path ||
        a.answer_mask != b.answer_mask || a.access_codes.has_value() != b.access_codes.has_value()) {
        return false;
    }
    return !a.access_codes || SameCodes(*a.access_codes, *b.access_codes);
}

bool SameError(const SettingsError& a, const SettingsError& b) {
    return a.file == b.file && a.line == b.line && a.reason == b.reason;
}

// What the caller held before the call; a refused text must leave it so.
Settings Sentinel() {
    Settings s;
    s.source = "sentinel";
    s.ports["COM2"] = "/sentinel/tty";
    s.log_path = "/sentinel/log";
    s.answer_mask = std::array<std::uint8_t, 5>{1, 2, 3, 4, 5};
    return s;
}

// The text's lines as the reader counts them: split at '\n'; a last piece
// after the final '\n' is a line only when it is not empty.
std::vector<std::string_view> Lines(std::string_view text) {
    std::vector<std::string_view> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t end = std::min(text.find('\n', start), text.size());
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

bool IsBlank(std::string_view s) {
    return std::all_of(s.begin(), s.end(),
                       [](char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; });
}

void CheckError(std::string_view text, const SettingsError& error) {
    const std::vector<std::string_view> lines = Lines(text);
    FUZZ_CHECK(error.file == kFile);
    FUZZ_CHECK(error.line >= 1);
    FUZZ_CHECK(static_cast<std::size_t>(error.line) <= lines.size());
    FUZZ_CHECK(!IsBlank(lines[static_cast<std::size_t>(error.line) - 1]));
    FUZZ_CHECK(!error.reason.empty());
    FUZZ_CHECK(error.reason.find('\n') == std::string::npos);
    const std::string prefix = kFile + ", line " + std::to_string(error.line) + ": ";
    FUZZ_CHECK(error.Message() == prefix + error.reason);
}

// A path value as the reader may accept it.
void CheckPath(const std::string& path) {
    FUZZ_CHECK(!path.empty());
    FUZZ_CHECK(path.front() == '/');
    FUZZ_CHECK(!std::isspace(static_cast<unsigned char>(path.back())));
    for (std::size_t i = 0; i < path.size(); ++i) {
        const auto c = static_cast<unsigned char>(path[i]);
        FUZZ_CHECK(c >= 0x20 && c != 0x7F);
        // A ';' or '#' after white space starts a comment, so it cannot be
        // inside a value.
        if (c == ';' || c == '#') {
            FUZZ_CHECK(!std::isspace(static_cast<unsigned char>(path[i - 1])));
        }
    }
}

void CheckSettings(const Settings& s) {
    FUZZ_CHECK(s.source == kFile);
    for (const auto& [name, device] : s.ports) {
        FUZZ_CHECK(win::IsDevicePortName(name));
        CheckPath(device);
    }
    if (!s.log_path.empty()) {
        CheckPath(s.log_path);
    }
    if (s.access_codes) {
        const AccessCodeSettings& c = *s.access_codes;
        FUZZ_CHECK(c.salt.size() >= kivo::kMinAccessCodeSaltSize);
        FUZZ_CHECK(c.salt.size() <= kivo::kMaxAccessCodeSaltSize);
        FUZZ_CHECK(c.rounds >= kivo::kMinAccessCodeRounds);
        FUZZ_CHECK(c.rounds <= kivo::kMaxAccessCodeRounds);
        FUZZ_CHECK(c.digests.size() == kivo::kAccessCodeCount);
        const std::set<kivo::AccessCodeDigest> distinct(c.digests.begin(), c.digests.end());
        FUZZ_CHECK(distinct.size() == c.digests.size());
    }
}

std::string Hex(const std::uint8_t* bytes, std::size_t size, const char* separator) {
    std::string out;
    char two[3];
    for (std::size_t i = 0; i < size; ++i) {
        std::snprintf(two, sizeof two, "%02X", bytes[i]);
        if (i > 0) {
            out += separator;
        }
        out += two;
    }
    return out;
}

// The settings in the plain form, one key a line.
std::string Written(const Settings& s) {
    std::string text = "[ports]\n";
    for (const auto& [name, device] : s.ports) {
        text += name + " = " + device + "\n";
    }
    text += "[log]\n";
    if (!s.log_path.empty()) {
        text += "path = " + s.log_path + "\n";
    }
    text += "[service]\n";
    if (s.answer_mask) {
        text += "answer-mask = " + Hex(s.answer_mask->data(), s.answer_mask->size(), " ") + "\n";
    }
    if (s.access_codes) {
        const AccessCodeSettings& c = *s.access_codes;
        char mask[16];
        std::snprintf(mask, sizeof mask, "0x%08X", static_cast<unsigned>(c.mask));
        text += std::string("access-code-mask = ") + mask + "\n";
        text += "access-code-salt = " + Hex(c.salt.data(), c.salt.size(), "") + "\n";
        text += "access-code-rounds = " + std::to_string(c.rounds) + "\n";
        text += "access-codes = ";
        for (std::size_t i = 0; i < c.digests.size(); ++i) {
            text += (i == 0 ? "" : ", ") + Hex(c.digests[i].data(), c.digests[i].size(), "");
        }
        text += "\n";
    }
    return text;
}

// Reads `other` and expects exactly the outcome of the original text.
void ExpectSameOutcome(std::string_view other, bool ok, const Settings& settings,
                       const SettingsError& error) {
    Settings again = Sentinel();
    SettingsError again_error;
    const bool again_ok = kivo::ParseSettings(other, kFile, again, again_error);
    FUZZ_CHECK(again_ok == ok);
    if (ok) {
        FUZZ_CHECK(SameSettings(again, settings));
    } else {
        FUZZ_CHECK(SameError(again_error, error));
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);

    Settings settings = Sentinel();
    SettingsError error;
    const bool ok = kivo::ParseSettings(text, kFile, settings, error);
    if (ok) {
        CheckSettings(settings);
    } else {
        CheckError(text, error);
        FUZZ_CHECK(SameSettings(settings, Sentinel()));
    }

    // CR LF line ends: the reader drops one CR before each LF.
    std::string crlf;
    crlf.reserve(size + size / 8);
    for (char c : text) {
        if (c == '\n') {
            crlf += '\r';
        }
        crlf += c;
    }
    ExpectSameOutcome(crlf, ok, settings, error);

    // A comment line at the end changes nothing.
    std::string commented(text);
    commented += "\n; a comment at the end\n";
    ExpectSameOutcome(commented, ok, settings, error);

    if (ok) {
        const std::string written = Written(settings);
        Settings read_back;
        SettingsError read_back_error;
        FUZZ_CHECK(kivo::ParseSettings(written, kFile, read_back, read_back_error));
        FUZZ_CHECK(SameSettings(read_back, settings));
    }
    return 0;
}
