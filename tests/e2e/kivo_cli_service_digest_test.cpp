// kivo-cli service-digest, run as a program: its lines are settings the
// reader takes, and the development file is what it makes of the fixture.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "settings/settings.h"
#include "tests/support/run_process.h"
#include "tests/support/temp_dir.h"

namespace kivo {
namespace {

using test::RunProcess;

const std::string kCli = KIVO_CLI_PATH;
const std::string kSalt = "000102030405060708090a0b0c0d0e0f";

// 100 made-up codes: QX00000000, QX01000003, ..., QX99000297.
std::vector<std::string> MadeUpCodes() {
    std::vector<std::string> codes;
    for (unsigned i = 0; i < 100; ++i) {
        char text[11];
        std::snprintf(text, sizeof text, "QX%08u", i * 1000003u);
        codes.push_back(text);
    }
    return codes;
}

std::vector<std::string> DigestCommand(const std::vector<std::string>& options,
                                       const std::vector<std::string>& codes) {
    std::vector<std::string> argv = {kCli, "service-digest"};
    argv.insert(argv.end(), options.begin(), options.end());
    argv.insert(argv.end(), codes.begin(), codes.end());
    return argv;
}

// The lines read as the [service] section of a settings file.
AccessCodeSettings ReadLines(const std::string& lines) {
    Settings s;
    SettingsError e;
    EXPECT_TRUE(ParseSettings("[service]\n" + lines, "service-digest output", s, e)) << e.Message();
    return s.access_codes.value_or(AccessCodeSettings{});
}

std::string Hex(const std::vector<std::uint8_t>& bytes) {
    std::string text;
    char two[3];
    for (std::uint8_t b : bytes) {
        std::snprintf(two, sizeof two, "%02x", b);
        text += two;
    }
    return text;
}

AccessCodeDigest DigestOf(const std::string& hex) {
    AccessCodeDigest digest{};
    for (std::size_t i = 0; i < digest.size(); ++i) {
        digest[i] = static_cast<std::uint8_t>(std::stoul(hex.substr(2 * i, 2), nullptr, 16));
    }
    return digest;
}

class KivoCliServiceDigestTest : public ::testing::Test {
protected:
    test::TempDir dir;
};

TEST_F(KivoCliServiceDigestTest, PrintsSettingsLinesTheReaderTakes) {
    // A broken settings file does not matter: the command reads none.
    const std::string broken = dir.Write("broken.conf", {'[', 'x', ']', '\n'});
    const auto r = RunProcess(DigestCommand({"--salt", kSalt, "--rounds", "1000", "--mask", "0xabcdef"},
                                            MadeUpCodes()),
                              {"KIVO_CONFIG=" + broken});
    ASSERT_EQ(r.exit_status, 0) << r.err;
    EXPECT_TRUE(r.err.empty()) << r.err;
    EXPECT_EQ(r.out.rfind("access-code-mask = 0x00ABCDEF\n"
                          "access-code-salt = " + kSalt + "\n"
                          "access-code-rounds = 1000\n"
                          "access-codes = ", 0),
              0u)
        << r.out.substr(0, 200);

    const AccessCodeSettings s = ReadLines(r.out);
    EXPECT_EQ(s.mask, 0x00ABCDEFu);
    EXPECT_EQ(Hex(s.salt), kSalt);
    EXPECT_EQ(s.rounds, 1000u);
    ASSERT_EQ(s.digests.size(), 100u);
    // PBKDF2-HMAC-SHA256("QX99000297", salt 00 01 .. 0f, 1000 rounds),
    // computed apart from this project.
    EXPECT_EQ(s.digests[99],
              DigestOf("d52ba6b064f2bf1b7bb0d6ed1830d461d3fc9dcef60b3e2a7c53754ce0cbfa25"));
}

TEST_F(KivoCliServiceDigestTest, ReadsTheCodesFromAFile) {
    std::string text = "# codes for the test\n\n";
    for (const std::string& code : MadeUpCodes()) {
        text += "  " + code + "\r\n";
    }
    text += "; the end\n";
    const std::string file = dir.Write("codes.txt", std::vector<std::uint8_t>(text.begin(), text.end()));
    const auto from_file = RunProcess(DigestCommand({"--salt", kSalt, "--rounds", "1000", "--from", file}, {}));
    ASSERT_EQ(from_file.exit_status, 0) << from_file.err;
    const auto from_args = RunProcess(DigestCommand({"--salt", kSalt, "--rounds", "1000"}, MadeUpCodes()));
    ASSERT_EQ(from_args.exit_status, 0) << from_args.err;
    EXPECT_EQ(from_file.out, from_args.out);
    EXPECT_EQ(from_file.out.find("access-code-mask"), std::string::npos);  // no --mask, no line
}

TEST_F(KivoCliServiceDigestTest, WarnsOfCodesNoBoxTextGives) {
    // With the top bit set in the mask every number the box can give turns
    // negative, so no code can be typed.
    const auto r = RunProcess(
        DigestCommand({"--salt", kSalt, "--rounds", "1000", "--mask", "0x80000000"}, MadeUpCodes()));
    ASSERT_EQ(r.exit_status, 0) << r.err;
    EXPECT_NE(r.err.find("warning: with this mask no text in the code box gives entry 1\n"),
              std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find("gives entry 100\n"), std::string::npos);
    EXPECT_EQ(ReadLines(r.out).digests.size(), 100u);
}

TEST_F(KivoCliServiceDigestTest, RefusesBadInputWithoutShowingTheCodes) {
    const std::vector<std::string> good = MadeUpCodes();
    auto with_entry_5 = [&](const std::string& code) {
        std::vector<std::string> codes = good;
        codes[4] = code;
        return codes;
    };
    std::vector<std::string> more = good;
    more.push_back("QX99999999");
    std::vector<std::string> repeated = good;
    repeated[6] = good[2];
    const std::string bad_lines = "# header\nQX00000000\n\nQX1234567\n";
    const std::string file =
        dir.Write("bad.txt", std::vector<std::uint8_t>(bad_lines.begin(), bad_lines.end()));
    const std::vector<std::string> options = {"--salt", kSalt, "--rounds", "1000"};
    const struct {
        const char* name;
        std::vector<std::string> argv;
        int status;
        std::string message;  // part of standard error
        std::string secret;   // must not be in standard error
    } cases[] = {
        {"99 codes", DigestCommand(options, {good.begin(), good.end() - 1}), 64,
         "found 99 codes; the settings take exactly 100", ""},
        {"101 codes", DigestCommand(options, more), 64, "found 101 codes", ""},
        {"the first again", DigestCommand(options, with_entry_5("QX00000000")), 64,
         "entry 5 repeats entry 1", "QX00000000"},
        {"nine characters", DigestCommand(options, with_entry_5("QX1234567")), 64,
         "entry 5 is 9 characters long; a code is 10", "QX1234567"},
        {"lower-case letters", DigestCommand(options, with_entry_5("qx12345678")), 64,
         "entry 5 is not two upper-case letters and eight digits", "qx12345678"},
        {"a letter among the digits", DigestCommand(options, with_entry_5("QX1234567A")), 64,
         "entry 5 is not two upper-case letters and eight digits", "QX1234567A"},
        {"other letters", DigestCommand(options, with_entry_5("QY12345678")), 64,
         "entry 5 begins with other letters than entry 1", "QY12345678"},
        {"repeated", DigestCommand(options, repeated), 64, "entry 7 repeats entry 3", good[2]},
        {"bad line in a file", DigestCommand({"--salt", kSalt, "--from", file}, {}), 64,
         "bad.txt, line 4 is 9 characters long", "QX1234567"},
        {"missing file", DigestCommand({"--salt", kSalt, "--from", dir.File("none.txt")}, {}), 66,
         "none.txt': no such file", ""},
        {"file and texts", DigestCommand({"--salt", kSalt, "--from", file}, good), 64, "excludes", ""},
        {"no codes", DigestCommand({"--salt", kSalt}, {}), 64, "needs the codes", ""},
        {"no salt", DigestCommand({}, good), 64, "--salt", ""},
        {"short salt", DigestCommand({"--salt", kSalt.substr(2)}, good), 64,
         "--salt '" + kSalt.substr(2) + "' is not 16 to 64 bytes", ""},
        {"salt with spaces", DigestCommand({"--salt", "00 01 02 03 04 05 06 07 08 09 0a 0b 0c 0d 0e 0f"}, good),
         64, "is not 16 to 64 bytes", ""},
        {"too few rounds", DigestCommand({"--salt", kSalt, "--rounds", "999"}, good), 64, "--rounds", ""},
        {"too many rounds", DigestCommand({"--salt", kSalt, "--rounds", "10000001"}, good), 64, "--rounds",
         ""},
        {"bad mask", DigestCommand({"--salt", kSalt, "--mask", "0x123456789"}, good), 64,
         "--mask must be 0x and 1 to 8 hex digits", "123456789"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto r = RunProcess(c.argv);
        EXPECT_EQ(r.exit_status, c.status) << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        if (!c.secret.empty()) {
            EXPECT_EQ(r.err.find(c.secret), std::string::npos) << r.err;
        }
        EXPECT_TRUE(r.out.empty()) << r.out.substr(0, 200);
    }
}

TEST_F(KivoCliServiceDigestTest, TheDevelopmentFileIsWhatItMakesOfTheFixture) {
    // config/kivo.conf's access-code lines come from the fixture's clear codes
    // with the default rounds; this checks every one of the file's digests.
    Settings dev;
    SettingsError e;
    ASSERT_TRUE(LoadSettingsFile(KIVO_SOURCE_DIR "/config/kivo.conf", dev, e)) << e.Message();
    ASSERT_TRUE(dev.access_codes.has_value());
    EXPECT_EQ(dev.access_codes->rounds, 100000u);  // kivo-cli's default
    char mask[11];
    std::snprintf(mask, sizeof mask, "0x%08X", static_cast<unsigned>(dev.access_codes->mask));
    const auto r = RunProcess({kCli, "service-digest", "--salt", Hex(dev.access_codes->salt), "--mask",
                               mask, "--from", KIVO_SOURCE_DIR "/tests/fixtures/access_codes.txt"});
    ASSERT_EQ(r.exit_status, 0) << r.err;
    EXPECT_TRUE(r.err.empty()) << r.err;
    const AccessCodeSettings made = ReadLines(r.out);
    EXPECT_EQ(made.mask, dev.access_codes->mask);
    EXPECT_EQ(made.salt, dev.access_codes->salt);
    EXPECT_EQ(made.rounds, dev.access_codes->rounds);
    EXPECT_TRUE(made.digests == dev.access_codes->digests);
}

TEST_F(KivoCliServiceDigestTest, IsInTheHelp) {
    const auto help = RunProcess({kCli, "--help"});
    EXPECT_EQ(help.exit_status, 0);
    EXPECT_NE(help.out.find("service-digest"), std::string::npos) << help.out;
    const auto own = RunProcess({kCli, "service-digest", "--help"});
    EXPECT_EQ(own.exit_status, 0);
    EXPECT_NE(own.out.find("--from"), std::string::npos) << own.out;
    EXPECT_NE(own.out.find("100000"), std::string::npos) << own.out;  // the default rounds
}

}  // namespace
}  // namespace kivo
