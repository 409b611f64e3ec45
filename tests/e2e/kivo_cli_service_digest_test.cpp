// kivo-cli service-digest, run as a program: its lines are settings the
// reader takes, and the development file is what it makes of the fixture.
// The codes and the mask come from a file or standard input, never from the
// command line, which every user of the machine can read.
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

// Runs kivo-cli's service-digest as a child process and checks its exit status, standard output
// and standard error. Helpers make a list of 100 codes, write it as text with or without a mask
// line, and build the command; the fixture puts that text in a scratch folder and hands back its
// path. What the command prints goes back through the settings parser, so the tests compare parsed
// values and not just text. Refused input must give a fixed status, a message naming file and
// line, and empty standard output. The last digest test rebuilds the checked-in development
// settings from their fixture.
const std::string kCli = KIVO_CLI_PATH;
// 32 hex digits make 16 bytes, the shortest salt the command takes, so dropping one pair of digits
// gives a salt that is too short. The digits are lower-case because the printed line and Hex() are
// compared with this text as it stands.
const std::string kSalt = "000102030405060708090a0b0c0d0e0f";

// 100 made-up codes: QX00000000, QX01000003, ..., QX99000297.
std::vector<std::string> MadeUpCodes() {
    // Code i stands at index i, so in a file without a mask line it is on line i + 1. The tests
    // below count on that order and on the codes all being different.
    std::vector<std::string> codes;
    for (unsigned i = 0; i < 100; ++i) {
        // Two letters, eight digits and the terminating NUL. The largest number, 99 * 1000003 =
        // 99000297, still has eight digits, so no code is cut short.
        char text[11];
        std::snprintf(text, sizeof text, "QX%08u", i * 1000003u);
        codes.push_back(text);
    }
    return codes;
}

// The options come first and the codes last, as plain arguments. Only the test of the refused
// command-line form passes codes here; the others name their source with --from.
std::vector<std::string> DigestCommand(const std::vector<std::string>& options,
                                       const std::vector<std::string>& codes = {}) {
    std::vector<std::string> argv = {kCli, "service-digest"};
    argv.insert(argv.end(), options.begin(), options.end());
    argv.insert(argv.end(), codes.begin(), codes.end());
    return argv;
}

// The command with `input` as its standard input.
test::ProcessResult RunWithInput(const std::vector<std::string>& argv, const std::string& input) {
    // `input` is the path of a file, not the text itself. The shell takes argv[0] as $0 and the
    // rest as "$@", so each argument arrives unsplit, and the path travels in the environment and
    // needs no quoting. With exec the program takes the shell's place, and the exit status is its
    // own.
    std::vector<std::string> shell = {"/bin/sh", "-c", "exec \"$0\" \"$@\" <\"$KIVO_TEST_INPUT\""};
    shell.insert(shell.end(), argv.begin(), argv.end());
    return RunProcess(shell, {"KIVO_TEST_INPUT=" + input});
}

// The codes one a line, after the mask's line when there is a mask.
std::string CodeText(const std::vector<std::string>& codes, const std::string& mask = "") {
    std::string text = mask.empty() ? "" : "access-code-mask = " + mask + "\n";
    for (const std::string& code : codes) text += code + "\n";
    return text;
}

// The lines read as the [service] section of a settings file.
AccessCodeSettings ReadLines(const std::string& lines) {
    Settings s;
    SettingsError e;
    // A parse failure is recorded but does not end the test. The caller then gets empty settings
    // instead of reading an optional without a value, so it must check the number of digests, or
    // use at(), before it takes one.
    EXPECT_TRUE(ParseSettings("[service]\n" + lines, "service-digest output", s, e)) << e.Message();
    return s.access_codes.value_or(AccessCodeSettings{});
}

std::string Hex(const std::vector<std::uint8_t>& bytes) {
    std::string text;
    char two[3];
    for (std::uint8_t b : bytes) {
        // Two digits for each byte keep the leading zero: 15 becomes "0f", not "f". Without it the
        // text could not be compared with kSalt or be given back as --salt.
        std::snprintf(two, sizeof two, "%02x", b);
        text += two;
    }
    return text;
}

AccessCodeDigest DigestOf(const std::string& hex) {
    AccessCodeDigest digest{};
    // Takes one pair of digits for each byte of the digest, so "d5..." starts with 213. The text
    // must hold at least two digits a byte: std::stoul throws on the empty piece after a shorter
    // one, and further digits are ignored.
    for (std::size_t i = 0; i < digest.size(); ++i) {
        digest[i] = static_cast<std::uint8_t>(std::stoul(hex.substr(2 * i, 2), nullptr, 16));
    }
    return digest;
}

// Each test gets its own fixture object and so its own scratch folder, which lets several tests
// use the name codes.txt. Write() turns text into the bytes TempDir takes and returns the path for
// --from.
class KivoCliServiceDigestTest : public ::testing::Test {
protected:
    std::string Write(const std::string& name, const std::string& text) {
        return dir.Write(name, std::vector<std::uint8_t>(text.begin(), text.end()));
    }
    test::TempDir dir;
};

TEST_F(KivoCliServiceDigestTest, PrintsSettingsLinesTheReaderTakes) {
    // A broken settings file does not matter: the command reads none.
    const std::string broken = dir.Write("broken.conf", {'[', 'x', ']', '\n'});
    const std::string codes = Write("codes.txt", CodeText(MadeUpCodes(), "0xabcdef"));
    const auto r = RunProcess(DigestCommand({"--salt", kSalt, "--rounds", "1000", "--from", codes}),
                              {"KIVO_CONFIG=" + broken});
    ASSERT_EQ(r.exit_status, 0) << r.err;
    EXPECT_TRUE(r.err.empty()) << r.err;
    // rfind with position 0 matches only at the very start, so these must be the first lines and
    // in this order. The mask was given as 0xabcdef and comes out as eight upper-case digits.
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
    // This has to stop the test on a wrong count, since index 99 is read next. That digest belongs
    // to the last code, so the check also ties the output's order to the input's.
    ASSERT_EQ(s.digests.size(), 100u);
    // PBKDF2-HMAC-SHA256("QX99000297", salt 00 01 .. 0f, 1000 rounds),
    // computed apart from this project.
    EXPECT_EQ(s.digests[99],
              DigestOf("d52ba6b064f2bf1b7bb0d6ed1830d461d3fc9dcef60b3e2a7c53754ce0cbfa25"));
}

// A file with comments, blank lines, indents, CR LF and the mask's line
// anywhere gives what plain lines give, and so does standard input.
TEST_F(KivoCliServiceDigestTest, ReadsTheCodesAndTheMaskFromAFileOrStandardInput) {
    const std::vector<std::string> codes = MadeUpCodes();
    std::string text = "# codes for the test\n\n";
    for (std::size_t i = 0; i < codes.size(); ++i) {
        text += "  " + codes[i] + "\r\n";
        // The mask's line comes after the fiftieth code, with a tab before it, no spaces round the
        // equals sign, a trailing space and upper-case digits. The plain file has it first and in
        // lower case, yet both must give the same output.
        if (i == 49) text += "\taccess-code-mask=0xABCDEF \r\n";
    }
    text += "; the end\n";
    const std::string file = Write("codes.txt", text);
    const std::string plain = Write("plain.txt", CodeText(codes, "0xabcdef"));
    // --from stays last, so that `with` only has to append a path, or "-" for standard input. The
    // fixed salt and rounds make the runs comparable byte for byte.
    const std::vector<std::string> options = {"--salt", kSalt, "--rounds", "1000", "--from"};
    auto with = [&](const std::string& from) {
        std::vector<std::string> o = options;
        o.push_back(from);
        return DigestCommand(o);
    };
    const auto from_file = RunProcess(with(file));
    ASSERT_EQ(from_file.exit_status, 0) << from_file.err;
    const auto from_plain = RunProcess(with(plain));
    ASSERT_EQ(from_plain.exit_status, 0) << from_plain.err;
    const auto from_input = RunWithInput(with("-"), file);
    ASSERT_EQ(from_input.exit_status, 0) << from_input.err;
    EXPECT_EQ(from_file.out, from_plain.out);
    EXPECT_EQ(from_input.out, from_plain.out);
    EXPECT_EQ(from_plain.out.rfind("access-code-mask = 0x00ABCDEF\naccess-code-salt = ", 0), 0u);
    // PBKDF2-HMAC-SHA256("QX99000297", salt 00 01 .. 0f, 1000 rounds), as
    // when the codes were arguments.
    EXPECT_EQ(ReadLines(from_input.out).digests.at(99),
              DigestOf("d52ba6b064f2bf1b7bb0d6ed1830d461d3fc9dcef60b3e2a7c53754ce0cbfa25"));

    // Without the mask's line, no mask line.
    const auto no_mask = RunProcess(with(Write("no-mask.txt", CodeText(codes))));
    ASSERT_EQ(no_mask.exit_status, 0) << no_mask.err;
    EXPECT_EQ(no_mask.out.find("access-code-mask"), std::string::npos);
    // Cutting the plain output after its first newline removes just the mask line. The rest must
    // be equal, so the mask does not enter the digests.
    EXPECT_EQ(no_mask.out, from_plain.out.substr(from_plain.out.find('\n') + 1));
}

// The old form, the codes or the mask on the command line, where every user
// of the machine reads them: refused with the reason and what to use.
TEST_F(KivoCliServiceDigestTest, RefusesTheCodesAndTheMaskOnTheCommandLine) {
    const std::vector<std::string> codes = MadeUpCodes();
    // The file holds 100 good codes, so in the cases that name it the refusal can only come from
    // the command line. A proper --from does not make codes or --mask beside it acceptable.
    const std::string file = Write("codes.txt", CodeText(codes));
    const std::string use =
        "every user of this machine can read a command line (ps, /proc/PID/cmdline). Give the codes one a "
        "line, with the line \"access-code-mask = MASK\" among them, in a file (--from FILE) or on standard "
        "input (--from -)\n";
    const struct {
        const char* name;
        std::vector<std::string> argv;
        std::string refused;
    } cases[] = {
        {"codes", DigestCommand({"--salt", kSalt}, codes), "no access codes"},
        {"codes beside a file", DigestCommand({"--salt", kSalt, "--from", file}, codes), "no access codes"},
        {"mask", DigestCommand({"--salt", kSalt, "--mask", "0x5EC2E7", "--from", file}), "no --mask"},
        {"mask and codes", DigestCommand({"--salt", kSalt, "--mask", "0x5EC2E7"}, codes),
         "no access codes and no --mask"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto r = RunProcess(c.argv);
        EXPECT_EQ(r.exit_status, 64) << r.err;
        // The whole of standard error is compared, not a part of it, so a message that repeated
        // one of the codes or the mask's value would fail here.
        EXPECT_EQ(r.err, "kivo-cli: service-digest takes " + c.refused + " on its command line: " + use);
        EXPECT_TRUE(r.out.empty()) << r.out.substr(0, 200);
    }
}

TEST_F(KivoCliServiceDigestTest, WarnsOfCodesNoBoxTextGives) {
    // With the top bit set in the mask every number the box can give turns
    // negative, so no code can be typed.
    const std::string file = Write("codes.txt", CodeText(MadeUpCodes(), "0x80000000"));
    const auto r = RunProcess(DigestCommand({"--salt", kSalt, "--rounds", "1000", "--from", file}));
    ASSERT_EQ(r.exit_status, 0) << r.err;
    EXPECT_NE(r.err.find("warning: with this mask no text in the code box gives " + file + ", line 2\n"),
              std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find("gives " + file + ", line 101\n"), std::string::npos);
    EXPECT_EQ(ReadLines(r.out).digests.size(), 100u);
}

TEST_F(KivoCliServiceDigestTest, RefusesBadInputWithoutShowingTheCodes) {
    const std::vector<std::string> good = MadeUpCodes();
    auto with_entry_5 = [&](const std::string& code) {
        std::vector<std::string> codes = good;
        codes[4] = code;
        return CodeText(codes);
    };
    std::vector<std::string> more = good;
    more.push_back("QX99999999");
    std::vector<std::string> repeated = good;
    repeated[6] = good[2];
    const std::string good_text = CodeText(good);
    const std::vector<std::string> options = {"--salt", kSalt, "--rounds", "1000"};
    const struct {
        const char* name;
        std::string input;  // the --from file's text
        std::vector<std::string> options;
        int status;
        std::string message;  // part of standard error; FILE stands for the input's path
        std::string secret;   // must not be in standard error
    } cases[] = {
        {"99 codes", CodeText({good.begin(), good.end() - 1}), options, 64,
         "found 99 codes; the settings take exactly 100", ""},
        {"101 codes", CodeText(more), options, 64, "found 101 codes", ""},
        {"the first again", with_entry_5("QX00000000"), options, 64, "FILE, line 5 repeats FILE, line 1",
         "QX00000000"},
        {"nine characters", with_entry_5("QX1234567"), options, 64,
         "FILE, line 5 is 9 characters long; a code is 10", "QX1234567"},
        {"lower-case letters", with_entry_5("qx12345678"), options, 64,
         "FILE, line 5 is not two upper-case letters and eight digits", "qx12345678"},
        {"a letter among the digits", with_entry_5("QX1234567A"), options, 64,
         "FILE, line 5 is not two upper-case letters and eight digits", "QX1234567A"},
        {"other letters", with_entry_5("QY12345678"), options, 64,
         "FILE, line 5 begins with other letters than FILE, line 1", "QY12345678"},
        {"repeated", CodeText(repeated), options, 64, "FILE, line 7 repeats FILE, line 3", good[2]},
        {"bad line among comments", "# header\nQX00000000\n\nQX1234567\n", options, 64,
         "FILE, line 4 is 9 characters long", "QX1234567"},
        {"bad mask", CodeText(good, "0x123456789"), options, 64,
         "FILE, line 1: access-code-mask must be 0x and 1 to 8 hex digits", "123456789"},
        {"mask twice", "access-code-mask = 0x1234\n" + CodeText(good, "0x5678"), options, 64,
         "FILE, line 2 gives access-code-mask again, after FILE, line 1", "5678"},
        {"no salt", good_text, {}, 64, "--salt", ""},
        {"short salt", good_text, {"--salt", kSalt.substr(2)}, 64,
         "--salt '" + kSalt.substr(2) + "' is not 16 to 64 bytes", ""},
        {"salt with spaces", good_text, {"--salt", "00 01 02 03 04 05 06 07 08 09 0a 0b 0c 0d 0e 0f"}, 64,
         "is not 16 to 64 bytes", ""},
        {"too few rounds", good_text, {"--salt", kSalt, "--rounds", "999"}, 64, "--rounds", ""},
        {"too many rounds", good_text, {"--salt", kSalt, "--rounds", "10000001"}, 64, "--rounds", ""},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case has a file of its own, and its path is part of the message expected below.
        const std::string file = Write("codes-" + std::to_string(++n) + ".txt", c.input);
        std::vector<std::string> o = c.options;
        o.insert(o.end(), {"--from", file});
        std::string message = c.message;
        for (std::size_t at; (at = message.find("FILE")) != std::string::npos;) {
            message.replace(at, 4, file);
        }
        const auto r = RunProcess(DigestCommand(o));
        EXPECT_EQ(r.exit_status, c.status) << r.err;
        EXPECT_NE(r.err.find(message), std::string::npos) << r.err;
        // An empty text is found at position 0 of any string, so without this condition the cases
        // that have no secret would fail.
        if (!c.secret.empty()) {
            EXPECT_EQ(r.err.find(c.secret), std::string::npos) << r.err;
        }
        EXPECT_TRUE(r.out.empty()) << r.out.substr(0, 200);
    }
    // These cases need no input file of their own. A file that cannot be found gives 66, while a
    // wrong use of the command gives 64.
    const struct {
        const char* name;
        std::vector<std::string> argv;
        int status;
        std::string message;
    } commands[] = {
        {"missing file", DigestCommand({"--salt", kSalt, "--from", dir.File("none.txt")}), 66,
         "none.txt': no such file"},
        {"no codes", DigestCommand({"--salt", kSalt}), 64,
         "service-digest needs the codes: one a line in a file (--from FILE) or on standard input (--from -)"},
        {"an option it does not know", DigestCommand({"--salt", kSalt, "--bogus"}), 64, "unknown option '--bogus'"},
    };
    for (const auto& c : commands) {
        SCOPED_TRACE(c.name);
        const auto r = RunProcess(c.argv);
        EXPECT_EQ(r.exit_status, c.status) << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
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
    // The command below is given no --rounds, so the digests can only agree if the file was made
    // with the default. This tells a changed number of rounds apart from changed codes.
    EXPECT_EQ(dev.access_codes->rounds, 100000u);  // kivo-cli's default
    // Room for "0x", eight digits and the terminating NUL.
    char mask[11];
    std::snprintf(mask, sizeof mask, "0x%08X", static_cast<unsigned>(dev.access_codes->mask));
    // The mask's line, then the fixture, on standard input.
    const auto r = RunProcess({"/bin/sh", "-c",
                               "{ echo \"access-code-mask = $0\"; cat \"$1\"; } | \"$2\" service-digest --salt "
                               "\"$3\" --from -",
                               mask, KIVO_SOURCE_DIR "/tests/fixtures/access_codes.txt", kCli,
                               Hex(dev.access_codes->salt)});
    ASSERT_EQ(r.exit_status, 0) << r.err;
    EXPECT_TRUE(r.err.empty()) << r.err;
    const AccessCodeSettings made = ReadLines(r.out);
    EXPECT_EQ(made.mask, dev.access_codes->mask);
    EXPECT_EQ(made.salt, dev.access_codes->salt);
    EXPECT_EQ(made.rounds, dev.access_codes->rounds);
    // EXPECT_TRUE on the comparison covers all the digests at once; a mismatch is reported without
    // printing them.
    EXPECT_TRUE(made.digests == dev.access_codes->digests);
}

TEST_F(KivoCliServiceDigestTest, IsInTheHelp) {
    const auto help = RunProcess({kCli, "--help"});
    EXPECT_EQ(help.exit_status, 0);
    EXPECT_NE(help.out.find("service-digest"), std::string::npos) << help.out;
    const auto own = RunProcess({kCli, "service-digest", "--help"});
    EXPECT_EQ(own.exit_status, 0);
    EXPECT_NE(own.out.find("--from"), std::string::npos) << own.out;
    // Keeps the number in the help in step with the default that the development file's test
    // relies on.
    EXPECT_NE(own.out.find("100000"), std::string::npos) << own.out;  // the default rounds
}

}  // namespace
}  // namespace kivo
