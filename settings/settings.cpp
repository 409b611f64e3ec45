/*
 * Finds, reads and parses the settings file, and stops at the first fault with its file and line.
 * LoadSettings picks the path, ReadSettingsFile checks and reads it, and ParseSettings goes
 * through the text line by line and hands each value to the parser for its key. A result is built
 * in a local object and handed over only at the end, so a refused file leaves the caller's
 * Settings as they were. Things worth telling that do not stop the load are collected as warnings.
 */
#include "settings/settings.h"

#include "platform/port_names.h"
#include "settings/display_text.h"
#include "settings/system_places.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <set>
#include <system_error>
#include <utility>

namespace kivo {
namespace {

// A settings file is a few lines; anything much larger is not one.
constexpr std::uintmax_t kMaxSettingsFileSize = 1024 * 1024;

// The result is a view into the same text, so it is valid only as long as that text. The casts to
// unsigned char are needed because isspace is undefined for negative values, which bytes from 0x80
// up can be as plain char.
std::string_view Trim(std::string_view s) {
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) {
        s.remove_prefix(1);
    }
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) {
        s.remove_suffix(1);
    }
    return s;
}

// Cuts a comment that starts with ';' or '#' at the line's start or after
// white space.
std::string_view StripComment(std::string_view s) {
    // A mark inside a word is kept: "path = /var/a#b ; note" is cut before the ';' and still holds
    // a#b. The test for i == 0 comes first so that s[i - 1] is not read before the start.
    for (std::size_t i = 0; i < s.size(); ++i) {
        if ((s[i] == ';' || s[i] == '#') &&
            (i == 0 || std::isspace(static_cast<unsigned char>(s[i - 1])))) {
            return s.substr(0, i);
        }
    }
    return s;
}

bool HasControlCharacter(std::string_view s) {
    for (char c : s) {
        // Bytes from 0x80 up pass, so paths with non-ASCII letters are accepted; without the cast
        // they could count as negative and be refused.
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) {
            return true;
        }
    }
    return false;
}

// A piece of the file as it may be quoted in a message: control characters
// (a terminal's escape sequences among them) and bytes that are no UTF-8
// are written as \xNN.
std::string Shown(std::string_view s) {
    return DisplayText(s);
}

// Returns 0 to 15, or -1 for anything else, so callers must test the sign before they combine
// digits.
int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Two hex digits to a byte, in one run without spaces; `out` gets
// text.size() / 2 bytes.
bool ParseHexRun(std::string_view text, std::uint8_t* out) {
    // An odd length is refused first, which lets the loop read pairs without running past the end.
    // Empty text passes and writes nothing, so callers check the length they need. On a bad digit
    // the bytes before it have already been written.
    if (text.size() % 2 != 0) {
        return false;
    }
    for (std::size_t i = 0; i < text.size(); i += 2) {
        const int hi = HexDigit(text[i]);
        const int lo = HexDigit(text[i + 1]);
        if (hi < 0 || lo < 0) {
            return false;
        }
        out[i / 2] = static_cast<std::uint8_t>(hi * 16 + lo);
    }
    return true;
}

// Decimal digits only (no sign, no spaces), at most `max_digits` of them.
bool ParseDecimal(std::string_view text, std::size_t max_digits, std::uint64_t& value) {
    // The digit limit also keeps the sum from overflowing: the callers allow at most 10 digits,
    // far below what 64 bits hold. Leading zeros count towards the limit.
    if (text.empty() || text.size() > max_digits) {
        return false;
    }
    value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') {
            return false;
        }
        value = value * 10 + static_cast<std::uint64_t>(c - '0');
    }
    return true;
}

// The complete set of keys that must appear together; ParseSettings uses it both to note the ones
// it meets and to list the missing ones.
constexpr std::string_view kAccessCodeKeys[] = {
    "access-code-mask", "access-code-salt", "access-code-rounds", "access-codes"};

// access-codes: digests of 64 hex digits separated by commas, with spaces
// around the commas allowed. Returns why the value is refused, or empty.
std::string ParseAccessCodeList(std::string_view value, std::vector<AccessCodeDigest>& digests) {
    const std::string needed = "exactly " + std::to_string(kAccessCodeCount) + " are needed";
    if (value.empty()) {
        return "access-codes holds no digests; " + needed;
    }
    std::vector<AccessCodeDigest> result;
    std::size_t start = 0;
    while (true) {
        std::size_t comma = value.find(',', start);
        // The last entry has no comma after it. A trailing comma therefore starts one more entry,
        // which is empty and is refused below.
        const bool last = comma == std::string_view::npos;
        const std::string_view entry =
            Trim(value.substr(start, last ? std::string_view::npos : comma - start));
        // Entries are counted from 1 in messages, and a refused one is named by its number, so the
        // digest text is not repeated.
        const std::string number = std::to_string(result.size() + 1);
        if (entry.empty()) {
            return "access-codes entry " + number + " is empty";
        }
        AccessCodeDigest digest{};
        // The length is compared first: ParseHexRun writes as many bytes as the text calls for and
        // would otherwise run past the digest.
        if (entry.size() != 2 * digest.size() || !ParseHexRun(entry, digest.data())) {
            return "access-codes entry " + number + " is not " +
                   std::to_string(2 * digest.size()) + " hex digits";
        }
        result.push_back(digest);
        if (last) {
            break;
        }
        start = comma + 1;
    }
    if (result.size() != kAccessCodeCount) {
        return "access-codes holds " + std::to_string(result.size()) + " digest" +
               (result.size() == 1 ? "" : "s") + "; " + needed;
    }
    std::string repeats;
    // Compares each entry with those before it and reports the earliest match only. If entries 1,
    // 2 and 3 are equal, the message says that entry 2 repeats entry 1 and entry 3 repeats entry
    // 1.
    for (std::size_t i = 1; i < result.size(); ++i) {
        for (std::size_t j = 0; j < i; ++j) {
            if (result[i] == result[j]) {
                repeats += (repeats.empty() ? "" : ", ") + std::string("entry ") +
                           std::to_string(i + 1) + " repeats entry " + std::to_string(j + 1);
                break;
            }
        }
    }
    if (!repeats.empty()) {
        return "access-codes must all differ: " + repeats;
    }
    // Reached only when the whole list is accepted; until here the caller's digests are untouched.
    digests = std::move(result);
    return {};
}

// Returns the reason for a refusal, or an empty string when the path will do. Whether the path
// exists is not looked at.
std::string PathValueError(std::string_view key, std::string_view value) {
    if (value.empty()) {
        return "'" + Shown(key) + "' needs a path";
    }
    if (!IsAbsoluteSettingsPath(value)) {
        return "'" + Shown(key) + "' must be an absolute path, not '" + Shown(value) + "'";
    }
    if (HasControlCharacter(value)) {
        return "'" + Shown(key) + "' has a control character in its path ('" + Shown(value) + "')";
    }
    return {};
}

}  // namespace

// Takes pairs of hex digits set apart by white space, which may also stand before the first and
// after the last. The mask is filled while reading, so after a false result it may be partly
// overwritten; ParseSettings passes a local array for this reason.
bool ParseAnswerMask(std::string_view value, std::array<std::uint8_t, 5>& mask) {
    std::size_t count = 0;
    std::size_t i = 0;
    while (i < value.size()) {
        if (std::isspace(static_cast<unsigned char>(value[i]))) {
            ++i;
            continue;
        }
        // Refuses a lone digit at the end, and any pair beyond the fifth before it could be
        // written outside the array.
        if (i + 1 >= value.size() || count == mask.size()) {
            return false;
        }
        const int hi = HexDigit(value[i]);
        const int lo = HexDigit(value[i + 1]);
        if (hi < 0 || lo < 0) {
            return false;
        }
        // A pair must be followed by white space or the end, so "0A1B" is refused where "0A 1B" is
        // read as two bytes.
        if (i + 2 < value.size() && !std::isspace(static_cast<unsigned char>(value[i + 2]))) {
            return false;
        }
        mask[count++] = static_cast<std::uint8_t>(hi * 16 + lo);
        i += 2;
    }
    return count == mask.size();
}

bool ParseAccessCodeMask(std::string_view text, std::uint32_t& mask) {
    std::uint64_t value = 0;
    // A bare "0x" is too short for this branch and falls to ParseDecimal, which refuses the x.
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        const std::string_view digits = text.substr(2);
        // Eight hex digits are exactly 32 bits, so this branch needs no range check. Ten decimal
        // digits can exceed that, and the branch below compares the value as well.
        if (digits.size() > 8) {
            return false;
        }
        for (char c : digits) {
            const int d = HexDigit(c);
            if (d < 0) {
                return false;
            }
            value = value * 16 + static_cast<std::uint64_t>(d);
        }
    } else if (!ParseDecimal(text, 10, value) || value > 0xFFFFFFFFu) {
        return false;
    }
    mask = static_cast<std::uint32_t>(value);
    return true;
}

bool ParseAccessCodeSalt(std::string_view text, std::vector<std::uint8_t>& salt) {
    // Limits are in bytes and the text has two digits for each, hence the factor 2. An odd number
    // of digits gets past this test and is refused by ParseHexRun.
    if (text.size() < 2 * kMinAccessCodeSaltSize || text.size() > 2 * kMaxAccessCodeSaltSize) {
        return false;
    }
    std::vector<std::uint8_t> bytes(text.size() / 2);
    if (!ParseHexRun(text, bytes.data())) {
        return false;
    }
    salt = std::move(bytes);
    return true;
}

bool ParseAccessCodeRounds(std::string_view text, std::uint32_t& rounds) {
    std::uint64_t value = 0;
    // Eight digits are just enough for the upper limit of 10000000. The range is tested on the
    // 64-bit value, before it is narrowed.
    if (!ParseDecimal(text, 8, value) || value < kMinAccessCodeRounds ||
        value > kMaxAccessCodeRounds) {
        return false;
    }
    rounds = static_cast<std::uint32_t>(value);
    return true;
}

std::string SettingsError::Message() const {
    // The file's name comes from the environment, and the reason may quote
    // the file or name its owner: the whole line is shown safe.
    std::string text = file;
    if (line > 0) {
        text += ", line " + std::to_string(line);
    }
    return DisplayText(text + ": " + reason);
}

// The returned function asks the environment anew at each call and copies the value, since a later
// change to the environment may overwrite what getenv points to. A variable set to nothing gives
// an empty string, an unset one gives nullopt.
Environment ProcessEnvironment() {
    return [](const char* name) -> std::optional<std::string> {
        const char* value = std::getenv(name);
        if (value == nullptr) {
            return std::nullopt;
        }
        return std::string(value);
    };
}

bool IsPrivileged(const ProcessIds& ids) {
    // User 0 is root. Effective ids that differ from the real ones mean that the process runs with
    // the rights of another user or group than the one who started it, as a set-user-ID program
    // does.
    return ids.effective_user == 0 || ids.effective_user != ids.real_user ||
           ids.effective_group != ids.real_group;
}

bool ParseSettings(std::string_view text, const std::string& file, Settings& settings,
                   SettingsError& error) {
    Settings result;
    result.source = file;
    std::string section;
    std::set<std::string> seen;  // "section.key"
    int line_number = 0;
    AccessCodeSettings codes;
    std::set<std::string_view> code_keys_seen;
    int first_code_line = 0;  // where the first access-code key stands
    bool ports_ignored_said = false;
    // Reads line_number by reference, so the error names the line being worked on at the time of
    // the call. It returns false so that a caller can report and leave in one statement.
    auto fail = [&](std::string reason) {
        error = SettingsError{file, line_number, std::move(reason)};
        return false;
    };

    std::size_t start = 0;
    // With <= an empty text still makes one pass, and so does the empty piece after a final line
    // feed. The loop ends by the breaks that test for the end of the text.
    while (start <= text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos) {
            end = text.size();
        }
        std::string_view raw = text.substr(start, end - start);
        start = end + 1;
        ++line_number;
        // Files with CR LF line ends leave the CR here, as only the line feed was used to split.
        if (!raw.empty() && raw.back() == '\r') {
            raw.remove_suffix(1);
        }
        if (raw.find('\0') != std::string_view::npos) {
            return fail("contains a zero byte; this is not a text file");
        }
        // The comment goes before the trimming, so the white space in front of it disappears too.
        const std::string_view line = Trim(StripComment(raw));
        if (line.empty()) {
            if (end == text.size()) {
                break;
            }
            continue;
        }
        if (line.front() == '[') {
            if (line.back() != ']') {
                return fail("section header '" + Shown(line) + "' lacks its closing ']'");
            }
            const std::string name(Trim(line.substr(1, line.size() - 2)));
            if (name != "ports" && name != "log" && name != "service") {
                return fail("unknown section [" + Shown(name) + "] (known: [ports], [log], [service])");
            }
            section = name;
        } else {
            // The first '=' splits the line, so a value may contain more of them.
            const std::size_t eq = line.find('=');
            if (eq == std::string_view::npos) {
                // The lines of [service] hold secrets: they are never repeated.
                if (section == "service") {
                    return fail("expected 'key = value' (the line is not repeated here: [service] "
                                "holds secrets)");
                }
                return fail("expected 'key = value', found '" + Shown(line) + "'");
            }
            const std::string key(Trim(line.substr(0, eq)));
            const std::string value(Trim(line.substr(eq + 1)));
            if (key.empty()) {
                return fail("a value without a key");
            }
            if (section.empty()) {
                return fail("'" + Shown(key) + "' stands before any section");
            }
            // The section is part of the name, so a section may be opened again later but a key in
            // it still may not be repeated.
            if (!seen.insert(section + "." + key).second) {
                return fail("'" + Shown(key) + "' is set twice in [" + section + "]");
            }
            // Where the section does not apply, its entries are neither checked nor stored, so a
            // file written for another system can still be loaded.
            if (section == "ports" && !PortsSectionApplies()) {
                // Said once, at the first entry: a section with none (as in
                // the example file) changes nothing and says nothing.
                if (!ports_ignored_said) {
                    result.warnings.push_back(SettingsError{file, line_number, kPortsSectionIgnored});
                    ports_ignored_said = true;
                }
            } else if (section == "ports") {
                if (!win::IsDevicePortName(key)) {
                    return fail("unknown port name '" + Shown(key) +
                                "' (ports are COM1..COM10 and LPT1..LPT3)");
                }
                if (std::string why = PathValueError(key, value); !why.empty()) {
                    return fail(why);
                }
                result.ports[key] = value;
            } else if (section == "log") {
                if (key != "path") {
                    return fail("unknown key '" + Shown(key) + "' in [log] (known: path)");
                }
                if (std::string why = PathValueError(key, value); !why.empty()) {
                    return fail(why);
                }
                result.log_path = value;
            } else if (key == "answer-mask") {
                // A fresh array keeps a half-read mask out of the result.
                std::array<std::uint8_t, 5> mask{};
                if (!ParseAnswerMask(value, mask)) {
                    return fail(std::string("answer-mask must be ") + kAnswerMaskFormat);
                }
                result.answer_mask = mask;
            } else if (key == "access-code-mask") {
                // The access-code values gather in codes and reach the result only after the check
                // that the set is complete.
                if (!ParseAccessCodeMask(value, codes.mask)) {
                    return fail("access-code-mask must be 0x and 1 to 8 hex digits, such as "
                                "0x89ABCDEF, or a decimal number up to 4294967295");
                }
            } else if (key == "access-code-salt") {
                if (!ParseAccessCodeSalt(value, codes.salt)) {
                    return fail("access-code-salt must be 16 to 64 bytes as 32 to 128 hex "
                                "digits without spaces, such as 00112233445566778899aabbccddeeff");
                }
            } else if (key == "access-code-rounds") {
                if (!ParseAccessCodeRounds(value, codes.rounds)) {
                    return fail("access-code-rounds must be a decimal number from 1000 to 10000000");
                }
            } else if (key == "access-codes") {
                if (std::string why = ParseAccessCodeList(value, codes.digests); !why.empty()) {
                    return fail(why);
                }
            } else {
                return fail("unknown key '" + Shown(key) +
                            "' in [service] (known: answer-mask, access-code-mask, "
                            "access-code-salt, access-code-rounds, access-codes)");
            }
            for (std::string_view code_key : kAccessCodeKeys) {
                if (key == code_key) {
                    // The view stored is that of the constant list and not of key, which is gone
                    // after this line of the file.
                    code_keys_seen.insert(code_key);
                    if (first_code_line == 0) {
                        first_code_line = line_number;
                    }
                }
            }
        }
        if (end == text.size()) {
            break;
        }
    }
    // The access-code keys make sense only together.
    if (!code_keys_seen.empty()) {
        // With only the mask and the salt given, the message ends "access-code-rounds,
        // access-codes are missing from [service]".
        std::string missing;
        std::size_t missing_count = 0;
        for (std::string_view code_key : kAccessCodeKeys) {
            if (code_keys_seen.count(code_key) == 0) {
                missing += (missing.empty() ? "" : ", ") + std::string(code_key);
                ++missing_count;
            }
        }
        if (missing_count > 0) {
            // The loop has left line_number at the end of the file; the error should point to
            // where the incomplete set begins.
            line_number = first_code_line;
            return fail("the access-code keys come together, but " + missing +
                        (missing_count == 1 ? " is" : " are") + " missing from [service]");
        }
        result.access_codes = std::move(codes);
    }
    settings = std::move(result);
    return true;
}

namespace {

// Reads and parses one file; for a privileged run, only one that belongs to
// root and that no one else may write, as the file opened shows it.
bool ReadSettingsFile(const std::string& path, bool privileged, Settings& settings, SettingsError& error) {
    std::error_code ec;
    const std::filesystem::file_status status = std::filesystem::status(path, ec);
    // Tested before the general failure below, which would report a file that may not be looked at
    // as one that does not exist.
    if (ec == std::errc::permission_denied) {
        error = SettingsError{path, 0, "cannot be read: " + ReadRefusalText(path, EACCES)};
        return false;
    }
    if (ec || !std::filesystem::exists(status)) {
        error = SettingsError{path, 0, "cannot be read: no such file"};
        return false;
    }
    if (std::filesystem::is_directory(status)) {
        error = SettingsError{path, 0, "cannot be read: " + ReadRefusalText(path, EISDIR)};
        return false;
    }
    // Opening a named pipe could wait without end for a writer, so such files are turned away
    // before fopen.
    if (!std::filesystem::is_regular_file(status)) {
        error = SettingsError{path, 0, "is not a regular file"};
        return false;
    }
    const std::uintmax_t size = std::filesystem::file_size(path, ec);
    if (ec || size > kMaxSettingsFileSize) {
        error = SettingsError{path, 0, ec ? "cannot be read" : "is too large for a settings file"};
        return false;
    }
    // Opened with the C library so that a refusal keeps the system's reason.
    errno = 0;
    // The pointer closes the file on every return below.
    const std::unique_ptr<std::FILE, int (*)(std::FILE*)> in(std::fopen(path.c_str(), "rb"), &std::fclose);
    if (!in) {
        error = SettingsError{path, 0, "cannot be read: " + ReadRefusalText(path, errno != 0 ? errno : EIO)};
        return false;
    }
    if (privileged) {
        // Asks about the open stream and not the path, so the answer is for the very file that is
        // read even if the name is pointed elsewhere meanwhile.
        if (std::string why = PrivilegedUseRefusal(in.get()); !why.empty()) {
            error = SettingsError{path, 0, std::move(why)};
            return false;
        }
    }
    std::string text;
    char buffer[4096];
    std::size_t got = 0;
    while ((got = std::fread(buffer, 1, sizeof buffer, in.get())) > 0) {
        text.append(buffer, got);
        // Checked again while reading, since the file may have grown after its size was taken.
        if (text.size() > kMaxSettingsFileSize) {
            error = SettingsError{path, 0, "is too large for a settings file"};
            return false;
        }
    }
    // fread returns 0 both at the end and on an error; only ferror tells them apart, and without
    // it a cut text would be parsed as complete.
    if (std::ferror(in.get())) {
        error = SettingsError{path, 0, "cannot be read: " + ReadRefusalText(path, errno != 0 ? errno : EIO)};
        return false;
    }
    return ParseSettings(text, path, settings, error);
}

}  // namespace

bool LoadSettingsFile(const std::string& path, Settings& settings, SettingsError& error) {
    // Passing false leaves out the ownership check, whatever rights the process has.
    return ReadSettingsFile(path, false, settings, error);
}

bool LoadSettings(const Environment& env, bool privileged, Settings& settings, SettingsError& error) {
    const std::string path = FindSettingsFile(env, privileged);
    if (path.empty()) {
        // Finding no file is a success with default settings; anything the caller's object held
        // before is dropped.
        settings = Settings{};
    } else if (!ReadSettingsFile(path, privileged, settings, error)) {
        return false;
    }
    // Said, so that nobody wonders why the user's file changed nothing.
    if (const std::string users = FindSettingsFile(env, false); privileged && users != path) {
        settings.warnings.insert(settings.warnings.begin(), SettingsError{users, 0, SkippedUserSettingsText()});
    }
    return true;
}

}  // namespace kivo
