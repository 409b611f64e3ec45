#include "tools/kivo-cli/service_digest_command.h"

#include <cstdio>
#include <fstream>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/access_code.h"
#include "settings/display_text.h"
#include "settings/settings.h"
#include "tools/kivo-cli/exit_codes.h"
#include "tools/kivo-cli/input_file.h"

namespace kivo::cli {
namespace {

constexpr std::uint32_t kDefaultRounds = 100000;

// The codes and the mask are secrets: a command line is open to every local
// user (ps, /proc/PID/cmdline), so they come from a file or standard input.
constexpr const char* kCommandLineIsPublic =
    "every user of this machine can read a command line (ps, /proc/PID/cmdline)";
constexpr const char* kMaskKey = "access-code-mask";

struct ServiceDigestOptions {
    std::string salt;
    std::uint32_t rounds = kDefaultRounds;
    std::string from;  // a file, or "-": standard input
    // The old form, refused: the mask and the codes as arguments.
    bool mask_given = false;
    std::vector<std::string> texts;
};


// One code and where it came from, for messages that never show the code.
struct CodeEntry {
    std::string text;
    std::string where;  // "entry 3" or "FILE, line 12"
};

// What the input holds: the codes, and the mask where a line gives it.
struct CodeInput {
    std::vector<CodeEntry> entries;
    std::string mask;  // empty: no mask line
};

std::string_view Trim(std::string_view s) {
    const auto space = [](char c) { return c == ' ' || c == '\t' || c == '\r'; };
    while (!s.empty() && space(s.front())) s.remove_prefix(1);
    while (!s.empty() && space(s.back())) s.remove_suffix(1);
    return s;
}

std::string HexText(const std::uint8_t* bytes, std::size_t size) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string text;
    text.reserve(2 * size);
    for (std::size_t i = 0; i < size; ++i) {
        text.push_back(kDigits[bytes[i] >> 4]);
        text.push_back(kDigits[bytes[i] & 0x0F]);
    }
    return text;
}

// The mask's value when `text` is the line "access-code-mask = VALUE".
std::optional<std::string_view> MaskLineValue(std::string_view text) {
    if (text.rfind(kMaskKey, 0) != 0) return std::nullopt;
    std::string_view rest = Trim(text.substr(std::string_view(kMaskKey).size()));
    if (rest.empty() || rest.front() != '=') return std::nullopt;
    return Trim(rest.substr(1));
}

// The codes, one a line, and at most one line "access-code-mask = MASK";
// blank lines and lines starting with '#' or ';' are passed over. `name`
// stands for the input in messages. Returns the exit status on failure,
// else 0.
int ReadCodeLines(std::istream& in, const std::string& name, CodeInput& input) {
    std::string line;
    int number = 0;
    std::string mask_where;
    while (std::getline(in, line)) {
        ++number;
        const std::string_view text = Trim(line);
        if (text.empty() || text.front() == '#' || text.front() == ';') {
            continue;
        }
        const std::string where = name + ", line " + std::to_string(number);
        if (const auto mask = MaskLineValue(text)) {
            if (!mask_where.empty()) {
                std::cerr << "kivo-cli: " << where << " gives " << kMaskKey << " again, after "
                          << mask_where << "\n";
                return kExitUsage;
            }
            mask_where = where;
            input.mask = std::string(*mask);
            std::uint32_t value = 0;
            if (!ParseAccessCodeMask(input.mask, value)) {
                // The mask is a secret: named, not quoted.
                std::cerr << "kivo-cli: " << where << ": " << kMaskKey
                          << " must be 0x and 1 to 8 hex digits, or a decimal number up to 4294967295\n";
                return kExitUsage;
            }
            continue;
        }
        input.entries.push_back({std::string(text), where});
    }
    if (in.bad()) {
        std::cerr << "kivo-cli: cannot read " << name << "\n";
        return kExitNoInput;
    }
    return 0;
}

// The input --from names: a file, or "-" for standard input.
int ReadCodeInput(const std::string& from, CodeInput& input) {
    if (from == "-") {
        return ReadCodeLines(std::cin, "standard input", input);
    }
    if (std::string why = InputFileProblem(from); !why.empty()) {
        std::cerr << "kivo-cli: cannot read '" << DisplayText(from) << "': " << why << "\n";
        return kExitNoInput;
    }
    std::ifstream in(from);
    if (!in) {
        std::cerr << "kivo-cli: cannot read '" << DisplayText(from) << "'\n";
        return kExitNoInput;
    }
    return ReadCodeLines(in, DisplayText(from), input);
}

// Why the entry cannot be a stored code (never quoting it), or empty.
std::string CodeProblem(const std::string& text) {
    if (text.size() != kAccessCodeLength) {
        return "is " + std::to_string(text.size()) + " characters long; a code is " +
               std::to_string(kAccessCodeLength) + ": two upper-case letters and eight digits";
    }
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        const bool ok = i < 2 ? (c >= 'A' && c <= 'Z') : (c >= '0' && c <= '9');
        if (!ok) {
            return "is not two upper-case letters and eight digits";
        }
    }
    return {};
}

// Checks the codes as a whole: each well formed, the same two letters in all,
// all different, exactly as many as the settings take.
bool CodesAreUsable(const std::vector<CodeEntry>& entries) {
    bool ok = true;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const CodeEntry& e = entries[i];
        if (std::string why = CodeProblem(e.text); !why.empty()) {
            std::cerr << "kivo-cli: " << e.where << " " << why << "\n";
            ok = false;
            continue;
        }
        if (i > 0 && CodeProblem(entries[0].text).empty() &&
            e.text.compare(0, 2, entries[0].text, 0, 2) != 0) {
            std::cerr << "kivo-cli: " << e.where << " begins with other letters than "
                      << entries[0].where << "; all codes share their two letters\n";
            ok = false;
        }
        for (std::size_t j = 0; j < i; ++j) {
            if (entries[j].text == e.text) {
                std::cerr << "kivo-cli: " << e.where << " repeats " << entries[j].where << "\n";
                ok = false;
                break;
            }
        }
    }
    if (entries.size() != kAccessCodeCount) {
        std::cerr << "kivo-cli: found " << entries.size() << " code"
                  << (entries.size() == 1 ? "" : "s") << "; the settings take exactly "
                  << kAccessCodeCount << "\n";
        ok = false;
    }
    return ok;
}

int RunServiceDigest(const ServiceDigestOptions& o) {
    // The old form: the secrets are already out, but are not taken, so that
    // no script goes on putting them on its command lines.
    if (!o.texts.empty() || o.mask_given) {
        std::cerr << "kivo-cli: service-digest takes "
                  << (o.texts.empty() ? "no --mask" : o.mask_given ? "no access codes and no --mask"
                                                                     : "no access codes")
                  << " on its command line: " << kCommandLineIsPublic
                  << ". Give the codes one a line, with the line \"access-code-mask = MASK\" among them, in "
                     "a file (--from FILE) or on standard input (--from -)\n";
        return kExitUsage;
    }
    if (o.from.empty()) {
        std::cerr << "kivo-cli: service-digest needs the codes: one a line in a file (--from FILE) or on "
                     "standard input (--from -)\n"
                     "Run with --help for more information.\n";
        return kExitUsage;
    }
    std::vector<std::uint8_t> salt;
    if (!ParseAccessCodeSalt(o.salt, salt)) {
        std::cerr << "kivo-cli: --salt '" << DisplayText(o.salt)
                  << "' is not 16 to 64 bytes written as 32 to 128 hex digits without spaces\n";
        return kExitUsage;
    }
    CodeInput input;
    if (int status = ReadCodeInput(o.from, input); status != 0) {
        return status;
    }
    const std::vector<CodeEntry>& entries = input.entries;
    std::uint32_t mask = 0;
    const bool has_mask = !input.mask.empty();
    if (has_mask) {
        ParseAccessCodeMask(input.mask, mask);  // checked as it was read
    }
    if (!CodesAreUsable(entries)) {
        return kExitUsage;
    }
    if (has_mask) {
        for (const CodeEntry& e : entries) {
            if (TypedAccessCode(e.text, mask).empty()) {
                std::cerr << "kivo-cli: warning: with this mask no text in the code box gives "
                          << e.where << "\n";
            }
        }
    }

    std::string codes_line = "access-codes = ";
    for (std::size_t i = 0; i < entries.size(); ++i) {
        AccessCodeDigest digest{};
        if (!DigestAccessCode(entries[i].text, salt, o.rounds, digest)) {
            std::cerr << "kivo-cli: the digest of " << entries[i].where
                      << " could not be computed\n";
            return kExitSoftware;
        }
        codes_line += (i == 0 ? "" : ", ") + HexText(digest.data(), digest.size());
    }
    if (has_mask) {
        char mask_text[11];
        std::snprintf(mask_text, sizeof mask_text, "0x%08X", static_cast<unsigned>(mask));
        std::cout << "access-code-mask = " << mask_text << "\n";
    }
    std::cout << "access-code-salt = " << HexText(salt.data(), salt.size()) << "\n"
              << "access-code-rounds = " << o.rounds << "\n"
              << codes_line << "\n";
    std::cout.flush();
    if (!std::cout) {
        std::cerr << "kivo-cli: cannot write to standard output\n";
        return kExitCantCreate;
    }
    return 0;
}

}  // namespace

void AddServiceDigestCommand(CLI::App& app, Runner& run) {
    auto options = std::make_shared<ServiceDigestOptions>();
    CLI::App* cmd = app.add_subcommand(
        kServiceDigestCommand,
        "Turn the 100 service access codes into [service] settings lines (their salted "
        "PBKDF2-HMAC-SHA256 digests); reads no settings file");
    cmd->add_option("--salt", options->salt,
                    "Salt: 16 to 64 random bytes as 32 to 128 hex digits, without spaces")
        ->type_name("HEX")
        ->required();
    cmd->add_option("--rounds", options->rounds, "PBKDF2 rounds")
        ->check(CLI::Range(kMinAccessCodeRounds, kMaxAccessCodeRounds))
        ->capture_default_str();
    cmd->add_option("--from", options->from,
                    "The codes, one a line, from a file or from standard input (-): exactly 100, two "
                    "upper-case letters, the same in all, and eight digits; a line "
                    "\"access-code-mask = MASK\" (0x and 1 to 8 hex digits, or decimal) also prints "
                    "the mask's line; blank lines and lines starting with # or ; are skipped")
        ->type_name("FILE|-");
    // The old form, kept only to be refused with the reason (hidden from the
    // help): a command line is no place for secrets.
    CLI::Option* mask = cmd->add_option("--mask", "")->group("");
    cmd->allow_extras();
    cmd->callback([options, mask, cmd, &run] {
        // Words left over are codes; an option it does not know is still a
        // bad command line.
        for (const std::string& word : cmd->remaining()) {
            if (word.size() > 1 && word.front() == '-') {
                throw CLI::ExtrasError(std::vector<std::string>{word});
            }
            options->texts.push_back(word);
        }
        options->mask_given = mask->count() > 0;
        run = [options] { return RunServiceDigest(*options); };
    });
}

}  // namespace kivo::cli
