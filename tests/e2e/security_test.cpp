// Secrets stay secret: the development answer mask, access-code mask, salt and
// codes (config/kivo.conf, tests/fixtures/) appear nowhere else in the tree,
// nor in what the programs print or log; and printer-sim listens only where
// it is told.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/access_code.h"
#include "platform/posix/unique_fd.h"
#include "settings/settings.h"
#include "tests/support/dev_settings.h"
#include "tests/support/run_process.h"
#include "tests/support/sim_process.h"
#include "tests/support/temp_dir.h"

namespace kivo {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;
using test::RunProcess;

const std::string kCli = KIVO_CLI_PATH;
const std::string kSim = PRINTER_SIM_PATH;
// Root of the tree that is scanned, fixed at build time like the two program paths. The fixtures
// are found below it as well.
const fs::path kSource = KIVO_SOURCE_DIR;

// Writes two lower-case digits for each byte, high half first, so 0x5A gives "5a" and 0x07 keeps
// its zero as "07". HexStream must yield the same form, or a secret would never match.
std::string Hex(const std::vector<std::uint8_t>& bytes) {
    static const char* digits = "0123456789abcdef";
    std::string s;
    for (std::uint8_t b : bytes) {
        s += digits[b >> 4];
        s += digits[b & 15];
    }
    return s;
}

// Hex digits of a text, lower case, with "0x" prefixes and everything that is
// no hex digit left out: "0x5A, 0x3C" and "5a 3c" both become "5a3c".
std::string HexStream(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = static_cast<char>(std::tolower(static_cast<unsigned char>(text[i])));
        // The 0 goes together with its x. If it stayed, "0x5A, 0x3C" would become "05a03c" and the
        // bytes would no longer stand side by side.
        if (c == '0' && i + 1 < text.size() && (text[i + 1] == 'x' || text[i + 1] == 'X')) {
            ++i;
            continue;
        }
        if (std::isxdigit(static_cast<unsigned char>(c))) out += c;
    }
    return out;
}

// The development secrets, read from where they live.
struct Secrets {
    // LoadSecrets pushes the answer mask first, and TheScanFindsEachSpelling relies on finding it
    // at index 0.
    std::vector<std::string> hex;    // searched in the hex stream of a text
    std::vector<std::string> plain;  // searched in the text as it is

    // Which secret (by its number, never its value) the text holds, or empty.
    std::string FoundIn(const std::string& text) const {
        // Letters a to f of ordinary words land in the stream too, but a secret is still found as
        // long as its own digits follow one another.
        const std::string stream = HexStream(text);
        for (std::size_t i = 0; i < hex.size(); ++i) {
            if (stream.find(hex[i]) != std::string::npos) return "hex secret #" + std::to_string(i);
        }
        for (std::size_t i = 0; i < plain.size(); ++i) {
            if (text.find(plain[i]) != std::string::npos) return "text secret #" + std::to_string(i);
        }
        return {};
    }
};

Secrets LoadSecrets() {
    Secrets s;
    Settings settings;
    SettingsError error;
    EXPECT_TRUE(LoadSettingsFile(test::DevelopmentSettingsPath(), settings, error)) << error.Message();
    if (settings.answer_mask) s.hex.push_back(Hex({settings.answer_mask->begin(), settings.answer_mask->end()}));
    if (settings.access_codes) {
        const std::uint32_t m = settings.access_codes->mask;
        // The mask is split into bytes from the highest down, so that leading zeros survive:
        // 0x0A0B0C0D is searched as "0a0b0c0d". The decimal spelling has no fixed width and goes
        // into the plain list.
        s.hex.push_back(Hex({static_cast<std::uint8_t>(m >> 24), static_cast<std::uint8_t>(m >> 16),
                             static_cast<std::uint8_t>(m >> 8), static_cast<std::uint8_t>(m)}));
        s.plain.push_back(std::to_string(m));
        s.hex.push_back(Hex(settings.access_codes->salt));
    }
    std::ifstream codes(kSource / "tests/fixtures/access_codes.txt");
    for (std::string line; std::getline(codes, line);) {
        // Blank lines must not become entries: an empty string is found in every text, so each
        // file would be reported. The check on the typed code below keeps the same rule.
        if (line.empty() || line[0] == '#') continue;
        s.plain.push_back(line);
        if (settings.access_codes) {
            const std::string typed = TypedAccessCode(line, settings.access_codes->mask);
            if (!typed.empty()) s.plain.push_back(typed);
        }
    }
    // A short list would let the scans pass without looking for much. Three hex entries are the
    // answer mask, the access-code mask and the salt; 101 plain ones are the decimal mask and a
    // hundred codes or typed forms.
    EXPECT_GE(s.hex.size(), 3u);
    EXPECT_GE(s.plain.size(), 101u);
    return s;
}

// Reads the whole file unchanged, NUL bytes included, because the tree scan tells binaries by
// them.
std::string ReadText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

TEST(SecretsTest, NoDevelopmentSecretOutsideTheSettingsAndTheFixtures) {
    const Secrets secrets = LoadSecrets();
    std::size_t scanned = 0;
    std::vector<std::string> findings;
    for (auto it = fs::recursive_directory_iterator(kSource); it != fs::recursive_directory_iterator(); ++it) {
        const fs::path rel = fs::relative(it->path(), kSource);
        const std::string name = rel.string();
        if (it->is_directory()) {
            const std::string top = rel.begin()->string();
            // The first path component decides for the build folders, so "build-debug" is skipped
            // but "src/build" is not. "config" and "tests/fixtures" are compared with the whole
            // relative path, so a folder named config deeper down is still scanned.
            if (top == ".git" || top.rfind("build", 0) == 0 || top == ".cache" || name == "config" ||
                name == "tests/fixtures") {
                // Skipping the entry alone would not be enough: the iterator would still descend
                // into the folder at its next step.
                it.disable_recursion_pending();
            }
            continue;
        }
        if (!it->is_regular_file() || it->file_size() > 8 * 1024 * 1024) continue;
        const std::string text = ReadText(it->path());
        if (text.find('\0') != std::string::npos) continue;  // images and other binaries
        ++scanned;
        if (const std::string what = secrets.FoundIn(text); !what.empty()) findings.push_back(name + ": " + what);
    }
    // Guards against a wrong source root, where an almost empty scan would find nothing and pass.
    EXPECT_GT(scanned, 100u);
    EXPECT_TRUE(findings.empty()) << ::testing::PrintToString(findings);
}

// The scan sees the secrets in every spelling the tree could use.
TEST(SecretsTest, TheScanFindsEachSpelling) {
    const Secrets secrets = LoadSecrets();
    const std::string mask = secrets.hex[0];  // the answer mask, 10 hex digits
    std::string spaced, listed;
    // Takes two digits at a time, so a mask beginning 5a3c becomes "5a 3c " in one spelling and
    // "0x5a, 0x3c, " in the other.
    for (std::size_t i = 0; i < mask.size(); i += 2) {
        spaced += mask.substr(i, 2) + " ";
        listed += "0x" + mask.substr(i, 2) + ", ";
    }
    for (std::string text : {spaced, listed, mask}) {
        // Upper case also turns "0x" into "0X", so both forms of the prefix are tried.
        std::transform(text.begin(), text.end(), text.begin(), ::toupper);
        EXPECT_FALSE(secrets.FoundIn("const int k[] = {" + text + "};").empty()) << text;
    }
    EXPECT_FALSE(secrets.FoundIn("code " + secrets.plain.back() + ".").empty());
    // A different mask of the same length must not be reported; otherwise a scan that flags
    // everything would pass the checks above.
    EXPECT_TRUE(secrets.FoundIn("answer-mask = 12 34 56 78 9A").empty());
}

TEST(SecretsTest, NothingSecretInHelpErrorsProgressOrLogs) {
    const Secrets secrets = LoadSecrets();
    test::TempDir dir;
    const std::string log = dir.File("FW_LOG.TXT");
    const std::string service = test::DevelopmentServiceSection();
    const std::string good = "[log]\npath = " + log + "\n" + service;
    const std::string conf = dir.Write("kivo.conf", Bytes(good.begin(), good.end()));
    // A [service] line without '=' (the mask's text with the key's '=' lost).
    std::string broken = service;
    // "answer-mask" has 11 characters and a space follows, so the '=' is at offset 12 from the
    // start of the match.
    if (const auto eq = broken.find("answer-mask ="); eq != std::string::npos) broken.erase(eq + 12, 1);
    const std::string bad = dir.Write("bad.conf", Bytes(broken.begin(), broken.end()));

    // Every run is kept with a label and searched at the end, so a finding names the command that
    // printed it.
    std::vector<std::pair<std::string, test::ProcessResult>> runs;
    const std::vector<std::string> env = {"KIVO_CONFIG=" + conf};
    for (const std::vector<std::string>& args :
         std::vector<std::vector<std::string>>{{"--help"}, {"upload", "--help"}, {"frame", "--help"},
                                               {"ports", "--help"}, {"service-digest", "--help"}, {"ports"}}) {
        std::vector<std::string> argv = {kCli};
        argv.insert(argv.end(), args.begin(), args.end());
        runs.emplace_back("kivo-cli " + args[0], RunProcess(argv, env));
    }
    runs.emplace_back("printer-sim --help", RunProcess({kSim, "--help"}, env));
    runs.emplace_back("kivo-cli with a broken [service] line",
                      RunProcess({kCli, "ports"}, {"KIVO_CONFIG=" + bad}));
    // Status 78 shows that the broken file was refused, so the output searched below includes that
    // error message.
    EXPECT_EQ(runs.back().second.exit_status, 78);

    {
        test::SimProcess sim(kSim, {"--tcp", "127.0.0.45", "--store", dir.File("store")}, env,
                             dir.File("sim.log"), 1);
        ASSERT_TRUE(sim.ready());
        const std::string font = dir.Write("f.fnt", Bytes(1000, 7));
        runs.emplace_back("upload", RunProcess({kCli, "upload", "--port", "127.0.0.45", "--kind", "6", font}, env));
        // The upload has to succeed: without an answer mask it would stop before any port, and the
        // search would cover no run that used the secret.
        EXPECT_EQ(runs.back().second.exit_status, 0) << runs.back().second.err;
        // The simulator is stopped before its log is read, so the text searched below is complete.
        EXPECT_EQ(sim.Stop(), 0);
    }
    for (const auto& [what, r] : runs) {
        EXPECT_EQ(secrets.FoundIn(r.out + r.err), "") << what;
    }
    EXPECT_EQ(secrets.FoundIn(ReadText(dir.File("sim.log"))), "");
    EXPECT_EQ(secrets.FoundIn(ReadText(log)), "");
}

// Tries one TCP connection to port 9100 and closes it on return. The address must be in dotted
// form, since inet_pton looks up no names.
bool Connects(const char* address) {
    win::posix::UniqueFd s(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(9100);
    ::inet_pton(AF_INET, address, &to.sin_addr);
    return ::connect(s.Get(), reinterpret_cast<const sockaddr*>(&to), sizeof to) == 0;
}

TEST(SecretsTest, PrinterSimListensOnlyOnTheAddressItIsGiven) {
    test::TempDir dir;
    test::SimProcess sim(kSim, {"--tcp", "127.0.0.46", "--silent"},
                         {"KIVO_CONFIG=" + test::DevelopmentSettingsPath()}, dir.File("sim.log"), 1);
    ASSERT_TRUE(sim.ready());
    EXPECT_TRUE(Connects("127.0.0.46"));
    EXPECT_FALSE(Connects("127.0.0.47"));
    EXPECT_FALSE(Connects("127.0.0.1"));
    EXPECT_EQ(sim.Stop(), 0);
}

}  // namespace
}  // namespace kivo
