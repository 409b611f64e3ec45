#include "tools/kivo-cli/service_digest_command.h"

#include <cstdio>
#include <fstream>
#include <iostream>
#include <memory>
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

struct ServiceDigestOptions {
    std::string salt;
    std::uint32_t rounds = kDefaultRounds;
    std::string mask;
    std::string from;
    std::vector<std::string> texts;
};

// One code and where it came from, for messages that never show the code.
struct CodeEntry {
    std::string text;
    std::string where;  // "entry 3" or "FILE, line 12"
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

// The codes of a file: one a line; blank lines and lines starting with '#'
// or ';' are passed over. Returns the exit status on failure, else 0.
int ReadCodeFile(const std::string& path, std::vector<CodeEntry>& entries) {
    if (std::string why = InputFileProblem(path); !why.empty()) {
        std::cerr << "kivo-cli: cannot read '" << DisplayText(path) << "': " << why << "\n";
        return kExitNoInput;
    }
    std::ifstream in(path);
    if (!in) {
        std::cerr << "kivo-cli: cannot read '" << DisplayText(path) << "'\n";
        return kExitNoInput;
    }
    std::string line;
    int number = 0;
    while (std::getline(in, line)) {
        ++number;
        const std::string_view text = Trim(line);
        if (text.empty() || text.front() == '#' || text.front() == ';') {
            continue;
        }
        entries.push_back({std::string(text), DisplayText(path) + ", line " + std::to_string(number)});
    }
    if (in.bad()) {
        std::cerr << "kivo-cli: cannot read '" << DisplayText(path) << "'\n";
        return kExitNoInput;
    }
    return 0;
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
    std::vector<std::uint8_t> salt;
    if (!ParseAccessCodeSalt(o.salt, salt)) {
        std::cerr << "kivo-cli: --salt '" << DisplayText(o.salt)
                  << "' is not 16 to 64 bytes written as 32 to 128 hex digits without spaces\n";
        return kExitUsage;
    }
    std::uint32_t mask = 0;
    if (!o.mask.empty() && !ParseAccessCodeMask(o.mask, mask)) {
        // The mask is a secret: named, not quoted.
        std::cerr << "kivo-cli: --mask must be 0x and 1 to 8 hex digits, or a decimal number "
                     "up to 4294967295\n";
        return kExitUsage;
    }
    std::vector<CodeEntry> entries;
    if (!o.from.empty()) {
        if (int status = ReadCodeFile(o.from, entries); status != 0) {
            return status;
        }
    } else if (!o.texts.empty()) {
        for (std::size_t i = 0; i < o.texts.size(); ++i) {
            entries.push_back({o.texts[i], "entry " + std::to_string(i + 1)});
        }
    } else {
        std::cerr << "kivo-cli: service-digest needs the codes, as TEXT... or with --from FILE\n"
                     "Run with --help for more information.\n";
        return kExitUsage;
    }
    if (!CodesAreUsable(entries)) {
        return kExitUsage;
    }
    if (!o.mask.empty()) {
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
    if (!o.mask.empty()) {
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
    cmd->add_option("--mask", options->mask,
                    "Also print the access-code mask line (0x and 1 to 8 hex digits, or decimal)")
        ->type_name("MASK");
    CLI::Option* from = cmd->add_option(
        "--from", options->from,
        "File of codes, one a line (blank lines and lines starting with # or ; are skipped)")
        ->type_name("FILE");
    CLI::Option* texts = cmd->add_option(
        "TEXT", options->texts,
        "The codes: two upper-case letters, the same in all, and eight digits; exactly 100");
    from->excludes(texts);
    cmd->callback([options, &run] { run = [options] { return RunServiceDigest(*options); }; });
}

}  // namespace kivo::cli
