// The settings file: what it may hold, where it is found, and how a
// malformed one is refused.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "settings/first_run.h"
#include "settings/settings.h"
#include "settings/system_places.h"
#include "tests/support/temp_dir.h"

#ifndef _WIN32
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#endif

namespace kivo {
namespace {

// Feeds settings text and files to the parser and the loader, and compares the resulting values,
// refusals and message wording. ParseSettings works on text in memory; LoadSettings first picks a
// file from an environment function and a flag for a privileged run, so both can be played through
// without changing the process. EnvOf builds that function from a map it captures by value.
// CodeKeys composes [service] sections whose line numbers the error tables rely on. Search places,
// file owners and modes differ by platform and sit in separate Windows and non-Windows blocks,
// some of which use the real file system and user ids.
Environment EnvOf(std::map<std::string, std::string> vars) {
    return [vars](const char* name) -> std::optional<std::string> {
        auto it = vars.find(name);
        // A name missing from the map gives nullopt, while a name mapped to "" gives an empty
        // string. The places test passes KIVO_CONFIG in the second form and expects it to read as
        // not set.
        if (it == vars.end()) {
            return std::nullopt;
        }
        return it->second;
    };
}

TEST(SettingsTest, ReadsEverySectionWithCommentsAndCrLf) {
    // Covers the loose forms a hand-edited file may have: CR LF line ends, blanks around '=' or
    // none, comment lines with ';' or '#', comments behind a value, and hex digits in either case.
    const std::string text =
        "; development values\r\n"
        "[ports]\r\n"
        "COM1 = /dev/ttyS0        ; the first port\r\n"
        "  COM10=/dev/ttyUSB1\r\n"
        "LPT1 = /dev/lp0\r\n"
        "\r\n"
        "# another comment\r\n"
        "[log]\r\n"
        "path = /var/tmp/kivo/FW LOG;v2.TXT\r\n"
        "[service]\r\n"
        "answer-mask = 9e 47 0B d2 6C          ; five bytes\r\n";
    Settings s;
    SettingsError e;
    ASSERT_TRUE(ParseSettings(text, "kivo.conf", s, e)) << e.Message();
#ifdef _WIN32
    // COMn and LPTn are the system's own ports: [ports] is read past, and
    // said so once, with the file and the line of its first entry.
    EXPECT_TRUE(s.ports.empty());
    ASSERT_EQ(s.warnings.size(), 1u);
    EXPECT_EQ(s.warnings[0].Message(), "kivo.conf, line 3: [ports] is ignored on Windows: COM1..COM10 "
                                       "and LPT1..LPT3 are the system's own ports");
    // A [ports] without entries changes nothing and says nothing.
    Settings no_entries;
    ASSERT_TRUE(ParseSettings("[ports]\n; COM3 = /dev/ttyUSB0\n[log]\n", "kivo.conf", no_entries, e));
    EXPECT_TRUE(no_entries.warnings.empty());
#else
    EXPECT_EQ(s.ports, (std::map<std::string, std::string>{
                           {"COM1", "/dev/ttyS0"}, {"COM10", "/dev/ttyUSB1"}, {"LPT1", "/dev/lp0"}}));
    EXPECT_TRUE(s.warnings.empty());
#endif
    // The ';' behind /dev/ttyS0 has blanks before it and starts a comment; the one in this path
    // follows a letter directly and stays.
    EXPECT_EQ(s.log_path, "/var/tmp/kivo/FW LOG;v2.TXT");  // ';' inside a value is no comment
    ASSERT_TRUE(s.answer_mask.has_value());
    EXPECT_EQ(*s.answer_mask, (std::array<std::uint8_t, 5>{0x9E, 0x47, 0x0B, 0xD2, 0x6C}));
    EXPECT_EQ(s.source, "kivo.conf");
}

TEST(SettingsTest, EmptyFileGivesDefaults) {
    Settings s;
    SettingsError e;
    // An empty text is a valid file. The mask and the access codes stay absent rather than zero,
    // so a reader can tell a missing value from one that was given.
    ASSERT_TRUE(ParseSettings("", "empty.conf", s, e));
    EXPECT_TRUE(s.ports.empty());
    EXPECT_TRUE(s.log_path.empty());
    EXPECT_FALSE(s.answer_mask.has_value());
    EXPECT_FALSE(s.access_codes.has_value());
}

TEST(SettingsTest, MalformedLinesAreRefusedWithLineAndReason) {
    // The text is a std::string so that a row can hold a zero byte. In the "zero byte" row the
    // header takes 6 bytes and "path = /tmp/a" 13, so the explicit length 20 ends the text right
    // on the zero byte; building it from the bare literal would stop before it.
    const struct {
        std::string text;
        int line;
        std::string reason;  // part of the message
    } cases[] = {
        {"COM1 = /dev/ttyS0\n", 1, "before any section"},
        {"[ports\n", 1, "closing ']'"},
        {"[printer]\n", 1, "unknown section [printer]"},
        {"[ports]\nCOM1 /dev/ttyS0\n", 2, "expected 'key = value'"},
        {"[ports]\n= /dev/ttyS0\n", 2, "without a key"},
#ifndef _WIN32  // Windows reads past the values of [ports]
        {"[ports]\nCOM11 = /dev/ttyS10\n", 2, "unknown port name 'COM11'"},
        {"[ports]\ncom1 = /dev/ttyS0\n", 2, "unknown port name 'com1'"},
        {"[ports]\nUSB = /dev/usb/lp0\n", 2, "unknown port name 'USB'"},
        {"[ports]\nCOM1 = ttyS0\n", 2, "absolute path"},
        {"[ports]\nCOM1 =\n", 2, "needs a path"},
#endif
        {"[ports]\nCOM1 = /dev/ttyS0\n\nCOM1 = /dev/ttyS1\n", 4, "set twice"},
        {"[log]\nfile = /tmp/x\n", 2, "unknown key 'file' in [log]"},
        {"[log]\npath = relative/FW_LOG.TXT\n", 2, "absolute path"},
        {"[service]\nanswer-mask = 9E 47 0B D2\n", 2, "five bytes in hex"},
        {"[service]\nanswer-mask = 9E 47 0B D2 6C 33\n", 2, "five bytes in hex"},
        {"[service]\nanswer-mask = 9E470BD26C\n", 2, "five bytes in hex"},
        {"[service]\nanswer-mask = 9G 47 0B D2 6C\n", 2, "five bytes in hex"},
        {"[service]\nanswer-mask = 9 47 0B D2 6C\n", 2, "five bytes in hex"},
        {"[service]\nmask = 00 00 00 00 00\n", 2,
         "unknown key 'mask' in [service] (known: answer-mask, access-code-mask, "
         "access-code-salt, access-code-rounds, access-codes)"},
        {std::string("[log]\npath = /tmp/a\0b\n", 20), 2, "zero byte"},
        {"[log]\npath = /tmp/a\tb\n", 2, "control character"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        Settings s;
        // A marker that parsing has to leave alone, so that a refused file cannot half-change a
        // Settings that already holds values.
        s.log_path = "untouched";
        SettingsError e;
        EXPECT_FALSE(ParseSettings(c.text, "/etc/kivo/kivo.conf", s, e));
        EXPECT_EQ(e.line, c.line);
        EXPECT_NE(e.reason.find(c.reason), std::string::npos) << e.reason;
        // rfind with position 0 can match at the start only, so this checks that the message
        // begins with the file and the line.
        EXPECT_EQ(e.Message().rfind("/etc/kivo/kivo.conf, line " + std::to_string(c.line) + ": ", 0), 0u)
            << e.Message();
        EXPECT_EQ(s.log_path, "untouched");  // nothing of a refused file is taken
    }
}

// A malformed [service] line is reported without its text, which may be a
// secret; lines of other sections are quoted, to help find them.
TEST(SettingsTest, ServiceLinesAreNeverRepeatedInErrors) {
    Settings s;
    SettingsError e;
    // This line and the [ports] line below both lack the '='; the section alone decides whether
    // the message may quote them.
    EXPECT_FALSE(ParseSettings("[service]\nanswer-mask 9E 47 0B D2 6C\n", "k.conf", s, e));
    EXPECT_EQ(e.line, 2);
    EXPECT_EQ(e.Message().find("9E 47"), std::string::npos) << e.Message();
    EXPECT_FALSE(ParseSettings("[ports]\nCOM1 /dev/ttyS0\n", "k.conf", s, e));
    EXPECT_NE(e.Message().find("COM1 /dev/ttyS0"), std::string::npos) << e.Message();
}

// What is quoted from the file, and the file's own name, cannot steer a
// terminal: control characters, C1 controls and bytes that are no UTF-8
// are shown as \xNN, in the value of a path as in a key or a header.
TEST(SettingsTest, QuotedTextShowsControlCharactersEscaped) {
    // The byte rows differ in kind: C2 9B is well-formed UTF-8 for the C1 control U+009B, a lone
    // 9B is no UTF-8, and C0 AF is an overlong form that UTF-8 forbids. The last file name is
    // well-formed and printable, so it comes through unchanged. The literals are split before "2J"
    // because a hex escape takes in as many hex digits as follow, and \x9B2 would be read as one
    // character.
    const struct {
        std::string file;
        std::string text;
        std::string message;
    } cases[] = {
        {"k.conf", "[log]\n\x1b[31mpath = /x\n",
         "k.conf, line 2: unknown key '\\x1B[31mpath' in [log] (known: path)"},
        {"k.conf", "[ports]\nCOM1\x1b]0;title\x07\n",
         "k.conf, line 2: expected 'key = value', found 'COM1\\x1B]0;title\\x07'"},
        {"k.conf", "[lo\x1bg]\n", "k.conf, line 1: unknown section [lo\\x1Bg] (known: [ports], [log], [service])"},
        {"k.conf", "[log]\npath = x\x1b]2;TITLE\x07\x1b[2J\n",
         "k.conf, line 2: 'path' must be an absolute path, not 'x\\x1B]2;TITLE\\x07\\x1B[2J'"},
        {"k.conf", "[log]\npath = \xC2\x9B" "2J\n",
         "k.conf, line 2: 'path' must be an absolute path, not '\\xC2\\x9B2J'"},
        {"k.conf", "[log]\npath = \x9B" "2J\xC0\xAF\n",
         "k.conf, line 2: 'path' must be an absolute path, not '\\x9B2J\\xC0\\xAF'"},
        {"k\x1b[2J.conf", "[log]\npath = \x1b[2J/x\n",
         "k\\x1B[2J.conf, line 2: 'path' must be an absolute path, not '\\x1B[2J/x'"},
        {"\xEC\x84\xA4\xEC\xA0\x95.conf", "[printer]\n",
         "\xEC\x84\xA4\xEC\xA0\x95.conf, line 1: unknown section [printer] (known: [ports], [log], [service])"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        Settings s;
        SettingsError e;
        EXPECT_FALSE(ParseSettings(c.text, c.file, s, e));
        // The whole message is compared, so a control byte left raw in the file name fails as
        // surely as one in the quoted text.
        EXPECT_EQ(e.Message(), c.message);
    }
}

// ---- Access codes -----------------------------------------------------------
// Made-up values: any salt, mask and digests serve the reader's tests.

// The 64 hex digits of made-up digest number n (distinct for distinct n).
std::string MadeUpDigest(unsigned n, const char* filler = "c0ffee00") {
    // Eight hex digits and the terminating zero; a 32-bit n fits in eight digits.
    char tail[9];
    std::snprintf(tail, sizeof tail, "%08x", n);
    std::string hex;
    // Seven fillers of 8 digits make 56, and the tail brings the total to the 64 digits of a
    // 32-byte digest. A filler of another length would break that.
    for (int i = 0; i < 7; ++i) hex += filler;
    return hex + tail;
}

// Digests 1..count, separated by `separator`.
std::string DigestList(unsigned count, const std::string& separator = ", ") {
    std::string list;
    // Numbering starts at 1 so that entry k of the list is digest k, as the error messages count
    // them. The separator goes before each entry but the first, so the list has no empty entry at
    // either end.
    for (unsigned n = 1; n <= count; ++n) {
        list += (n == 1 ? "" : separator) + MadeUpDigest(n);
    }
    return list;
}

// The [service] section with the access-code keys that are set, in this
// order: mask, salt, rounds, codes (line 2 onwards).
struct CodeKeys {
    // The defaults form a valid section, so a test changes just the key it is about. The order of
    // the fields matters: the tables below fill them by position, and a row that lists three
    // values sets mask, salt and rounds and keeps the default codes.
    std::optional<std::string> mask = "0x89ABCDEF";
    std::optional<std::string> salt = "00112233445566778899aabbccddeeff";
    std::optional<std::string> rounds = "1000";
    std::optional<std::string> codes = DigestList(100);

    std::string Text() const {
        std::string text = "[service]\n";
        // A key set to "" still writes its line, with an empty value, while a reset key writes no
        // line. The tests use the first for a malformed value and the second for a missing key.
        if (mask) text += "access-code-mask = " + *mask + "\n";
        if (salt) text += "access-code-salt = " + *salt + "\n";
        if (rounds) text += "access-code-rounds = " + *rounds + "\n";
        if (codes) text += "access-codes = " + *codes + "\n";
        return text;
    }
};

std::vector<std::uint8_t> Bytes(std::size_t count, std::uint8_t first) {
    std::vector<std::uint8_t> bytes(count);
    // Counts up from first, so Bytes(16, 0x10) is 0x10 to 0x1F. The cast brings the int sum back
    // to a byte.
    for (std::size_t i = 0; i < count; ++i) bytes[i] = static_cast<std::uint8_t>(first + i);
    return bytes;
}

TEST(SettingsTest, ReadsTheAccessCodeKeys) {
    const std::vector<std::uint8_t> salt_0011 = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77,
                                                 0x88, 0x99, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF};
    // The rows sit on the edges of what is taken: 1000 and 10000000 rounds, salts of 16 and 64
    // bytes (128 hex digits), and 4294967295, the largest 32-bit mask. The mask may be hex with 0x
    // or 0X, or decimal. "001000" has to come out as 1000, so a leading zero does not switch to
    // octal.
    const struct {
        const char* name;
        CodeKeys keys;
        std::uint32_t mask;
        std::vector<std::uint8_t> salt;
        std::uint32_t rounds;
    } cases[] = {
        {"hex mask, fewest rounds", {}, 0x89ABCDEF, salt_0011, 1000},
        {"one hex digit, most rounds", {"0x7", "000102030405060708090a0b0c0d0e0f", "10000000"}, 7,
         Bytes(16, 0), 10000000},
        {"0X and mixed case", {"0XdeadBEEF", "101112131415161718191A1B1C1D1E1F", "250000"},
         0xDEADBEEF, Bytes(16, 0x10), 250000},
        {"decimal zero", {"0", "000102030405060708090a0b0c0d0e0f", "1000"}, 0, Bytes(16, 0), 1000},
        {"largest decimal, 64-byte salt, leading zero", {"4294967295", std::string(128, 'F'), "001000"},
         0xFFFFFFFF, std::vector<std::uint8_t>(64, 0xFF), 1000},
    };
    // Digest 100: filler c0ffee00 seven times, then 00000064.
    AccessCodeDigest last{};
    // Each pass fills three bytes of a four-byte group and leaves the fourth at the zero it was
    // initialised with, which gives c0 ff ee 00 up to byte 27. Bytes 28 to 30 stay zero as well,
    // and 0x64 is 100.
    for (std::size_t i = 0; i < 28; i += 4) {
        last[i] = 0xC0;
        last[i + 1] = 0xFF;
        last[i + 2] = 0xEE;
    }
    last[31] = 0x64;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Settings s;
        SettingsError e;
        ASSERT_TRUE(ParseSettings(c.keys.Text(), "kivo.conf", s, e)) << e.Message();
        ASSERT_TRUE(s.access_codes.has_value());
        EXPECT_EQ(s.access_codes->mask, c.mask);
        EXPECT_EQ(s.access_codes->salt, c.salt);
        EXPECT_EQ(s.access_codes->rounds, c.rounds);
        ASSERT_EQ(s.access_codes->digests.size(), 100u);
        // Digest 100 in last place shows that the list keeps the order of the file and that the
        // final entry is read in full.
        EXPECT_EQ(s.access_codes->digests.back(), last);
    }
}

TEST(SettingsTest, AccessCodeListTakesSpacesAroundCommasAndAComment) {
    // The three lists use a bare comma, a blank and a tab around it, and double blanks with a
    // comment at the end. The comment must not become part of digest 100.
    for (const std::string& codes :
         {DigestList(100, ","), DigestList(100, " ,\t"), DigestList(100, "  ,  ") + "   ; the codes"}) {
        CodeKeys keys;
        keys.codes = codes;
        Settings s;
        SettingsError e;
        ASSERT_TRUE(ParseSettings(keys.Text(), "kivo.conf", s, e)) << e.Message();
        ASSERT_TRUE(s.access_codes.has_value());
        EXPECT_EQ(s.access_codes->digests.size(), 100u);
    }
}

TEST(SettingsTest, NoAccessCodeKeysGiveNoCodes) {
    Settings s;
    SettingsError e;
    ASSERT_TRUE(ParseSettings("[service]\nanswer-mask = 01 02 03 04 05\n", "kivo.conf", s, e));
    // An answer-mask alone does not count as a start on the access codes, so their absence is no
    // error here.
    EXPECT_FALSE(s.access_codes.has_value());
}

TEST(SettingsTest, MalformedAccessCodeLinesAreRefusedWithLineAndReason) {
    // Starts from a fresh valid section for each row and applies one change to it, so that a
    // refusal can be traced to that change and not to something left from the row before.
    auto with = [](auto change) {
        CodeKeys keys;
        change(keys);
        return keys.Text();
    };
    std::string repeated = DigestList(100);
    // Entry 50 is entry 1 in upper case, entry 8 is entry 7.
    {
        // The copy in upper case shows that digests are compared by value: entry 50 differs from
        // entry 1 as text but holds the same 32 bytes.
        std::string upper1 = MadeUpDigest(1);
        for (char& ch : upper1) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
        // Each replacement is 64 digits for 64 digits, so the list keeps its 100 entries and their
        // positions. The count is then right, and the repeats are what is left to refuse. Both
        // pairs go into one message, ordered by the later entry: 8 before 50.
        repeated.replace(repeated.find(MadeUpDigest(50)), 64, upper1);
        repeated.replace(repeated.find(MadeUpDigest(8)), 64, MadeUpDigest(7));
    }
    const std::string mask_reason = "access-code-mask must be 0x and 1 to 8 hex digits";
    const std::string salt_reason = "access-code-salt must be 16 to 64 bytes";
    const std::string rounds_reason = "access-code-rounds must be a decimal number from 1000 to 10000000";
    // Several codes rows keep other checks from getting in the way. Two digests, an empty entry
    // and 97 digests add up to 100 entries, so entry 3 is refused for being empty and not for the
    // count. In the row ending in "x", entries 5 and 6 are both malformed and the first is named.
    // A blank alone does not separate digests, so digests 4 and 5 without a comma make one
    // overlong entry 4.
    const struct {
        std::string text;
        int line;
        std::string reason;  // part of the message
    } cases[] = {
        {with([](CodeKeys& k) { k.mask = ""; }), 2, mask_reason},
        {with([](CodeKeys& k) { k.mask = "0x"; }), 2, mask_reason},
        {with([](CodeKeys& k) { k.mask = "0x123456789"; }), 2, mask_reason},
        {with([](CodeKeys& k) { k.mask = "0x1234567G"; }), 2, mask_reason},
        {with([](CodeKeys& k) { k.mask = "4294967296"; }), 2, mask_reason},
        {with([](CodeKeys& k) { k.mask = "-1"; }), 2, mask_reason},
        {with([](CodeKeys& k) { k.mask = "0x12 34"; }), 2, mask_reason},
        {with([](CodeKeys& k) { k.mask = "12ab"; }), 2, mask_reason},
        {with([](CodeKeys& k) { k.salt = std::string(30, '1'); }), 3, salt_reason},   // 15 bytes
        {with([](CodeKeys& k) { k.salt = std::string(130, '1'); }), 3, salt_reason},  // 65 bytes
        {with([](CodeKeys& k) { k.salt = std::string(33, '1'); }), 3, salt_reason},   // odd
        {with([](CodeKeys& k) { k.salt = "00 11 22 33 44 55 66 77 88 99 aa bb cc dd ee ff"; }), 3,
         salt_reason},
        {with([](CodeKeys& k) { k.salt = "0x112233445566778899aabbccddeeff00"; }), 3, salt_reason},
        {with([](CodeKeys& k) { k.salt = "g0112233445566778899aabbccddeeff"; }), 3, salt_reason},
        {with([](CodeKeys& k) { k.rounds = "999"; }), 4, rounds_reason},
        {with([](CodeKeys& k) { k.rounds = "10000001"; }), 4, rounds_reason},
        {with([](CodeKeys& k) { k.rounds = "100000000"; }), 4, rounds_reason},
        {with([](CodeKeys& k) { k.rounds = "1e5"; }), 4, rounds_reason},
        {with([](CodeKeys& k) { k.rounds = "+1000"; }), 4, rounds_reason},
        {with([](CodeKeys& k) { k.rounds = ""; }), 4, rounds_reason},
        {with([](CodeKeys& k) { k.codes = DigestList(99); }), 5,
         "access-codes holds 99 digests; exactly 100 are needed"},
        {with([](CodeKeys& k) { k.codes = DigestList(101); }), 5,
         "access-codes holds 101 digests; exactly 100 are needed"},
        {with([](CodeKeys& k) { k.codes = MadeUpDigest(1); }), 5,
         "access-codes holds 1 digest; exactly 100 are needed"},
        {with([](CodeKeys& k) { k.codes = ""; }), 5, "access-codes holds no digests"},
        {with([](CodeKeys& k) { k.codes = DigestList(100) + ","; }), 5,
         "access-codes entry 101 is empty"},
        {with([](CodeKeys& k) { k.codes = DigestList(2) + ", ," + DigestList(97); }), 5,
         "access-codes entry 3 is empty"},
        {with([](CodeKeys& k) { k.codes = DigestList(4) + ", " + MadeUpDigest(5).substr(1) + ", x"; }),
         5, "access-codes entry 5 is not 64 hex digits"},
        {with([](CodeKeys& k) { k.codes = DigestList(4) + ", g" + MadeUpDigest(5).substr(1); }), 5,
         "access-codes entry 5 is not 64 hex digits"},
        {with([](CodeKeys& k) { k.codes = DigestList(4) + " " + MadeUpDigest(5); }), 5,
         "access-codes entry 4 is not 64 hex digits"},
        {with([&](CodeKeys& k) { k.codes = repeated; }), 5,
         "access-codes must all differ: entry 8 repeats entry 7, entry 50 repeats entry 1"},
        {with([](CodeKeys& k) { k.mask.reset(); }), 2,
         "the access-code keys come together, but access-code-mask is missing from [service]"},
        {with([](CodeKeys& k) { k.rounds.reset(); }), 2,
         "but access-code-rounds is missing"},
        {with([](CodeKeys& k) { k.salt.reset(); k.codes.reset(); }), 2,
         "but access-code-salt, access-codes are missing"},
        {with([](CodeKeys& k) { k.mask.reset(); k.salt.reset(); k.rounds.reset(); }), 2,
         "but access-code-mask, access-code-salt, access-code-rounds are missing"},
        {with([](CodeKeys& k) { k.codes.reset(); }) + "access-code-mask = 0x1\n", 5, "set twice"},
    };
    for (const auto& c : cases) {
        // A section with 100 digests runs to more than 6400 characters; its first 160 hold the
        // keys before the codes and are enough to tell most rows apart.
        SCOPED_TRACE(c.text.substr(0, 160));
        Settings s;
        s.log_path = "untouched";
        SettingsError e;
        EXPECT_FALSE(ParseSettings(c.text, "/etc/kivo/kivo.conf", s, e));
        EXPECT_EQ(e.line, c.line);
        EXPECT_NE(e.reason.find(c.reason), std::string::npos) << e.reason;
        EXPECT_EQ(e.Message().rfind("/etc/kivo/kivo.conf, line " + std::to_string(c.line) + ": ", 0), 0u)
            << e.Message();
        EXPECT_EQ(s.log_path, "untouched");
    }
}

#ifdef _WIN32
TEST(SettingsTest, FileIsFoundInAppDataThenProgramData) {
    test::TempDir dir;
    // Both folders lie inside the temporary folder and reach the search through EnvOf alone, so
    // the real user and machine settings play no part.
    const std::string appdata = dir.File("Roaming");
    const std::string programdata = dir.File("ProgramData");
    std::filesystem::create_directories(appdata + "\\kivo");
    std::filesystem::create_directories(programdata + "\\kivo");
    const std::string user_file = dir.Write("Roaming\\kivo\\kivo.conf", {});
    const std::string machine_file = dir.Write("ProgramData\\kivo\\kivo.conf", {});

    // %KIVO_CONFIG% first, even when it names a file that is not there.
    EXPECT_EQ(FindSettingsFile(EnvOf({{"KIVO_CONFIG", "C:\\nowhere\\k.conf"}, {"APPDATA", appdata}}), false),
              "C:\\nowhere\\k.conf");
    // Both files exist here, so the result shows the order of the two places and not just that one
    // was found.
    EXPECT_EQ(FindSettingsFile(EnvOf({{"APPDATA", appdata}, {"ProgramData", programdata}}), false), user_file);
    // A trailing separator in the variable changes nothing.
    EXPECT_EQ(FindSettingsFile(EnvOf({{"APPDATA", appdata + "\\"}}), false), user_file);
    // A privileged run never takes the user's file.
    EXPECT_EQ(FindSettingsFile(EnvOf({{"APPDATA", appdata}, {"ProgramData", programdata}}), true), machine_file);
    // With the user's file gone, the same environment now leads to the machine's file. A place
    // that is set but holds no file is passed over.
    std::filesystem::remove(user_file);
    EXPECT_EQ(FindSettingsFile(EnvOf({{"APPDATA", appdata}, {"ProgramData", programdata}}), false), machine_file);
    // A relative folder in the environment is not looked in.
    EXPECT_EQ(FindSettingsFile(EnvOf({{"ProgramData", "ProgramData"}}), false), "");
    // An empty string means that no file was found.
    EXPECT_EQ(FindSettingsFile(EnvOf({}), false), "");
}

#else
TEST(SettingsTest, FileIsFoundInItsOrder) {
    test::TempDir dir;
    // The folder is named "config", without the dot, so that HOME does not lead to it yet.
    // XDG_CONFIG_HOME can then be checked on its own before the rename below.
    const std::string config_home = dir.File("config");
    std::filesystem::create_directories(config_home + "/kivo");
    const std::string user_file = dir.Write("config/kivo/kivo.conf", {});

    // $KIVO_CONFIG first, even when it names a file that is not there.
    EXPECT_EQ(FindSettingsFile(EnvOf({{"KIVO_CONFIG", "/nowhere/k.conf"},
                                      {"XDG_CONFIG_HOME", config_home}}), false),
              "/nowhere/k.conf");
    EXPECT_EQ(FindSettingsFile(EnvOf({{"XDG_CONFIG_HOME", config_home}}), false), user_file);
    // /etc/kivo/kivo.conf is a fixed path that the environment cannot redirect, so the expected
    // value depends on whether this machine has the file.
    EXPECT_EQ(FindSettingsFile(EnvOf({{"HOME", dir.path().string()}}), false),
              std::filesystem::exists("/etc/kivo/kivo.conf") ? "/etc/kivo/kivo.conf" : "");
    // The rename takes the kivo folder and its file along and puts them where HOME leads:
    // <HOME>/.config/kivo/kivo.conf.
    std::filesystem::rename(config_home, dir.File(".config"));
    EXPECT_EQ(FindSettingsFile(EnvOf({{"HOME", dir.path().string()}}), false),
              dir.File(".config/kivo/kivo.conf"));
}

// HOME and XDG_CONFIG_HOME may be a user's, handed on by sudo -E or su -m: a
// privileged run takes $KIVO_CONFIG or /etc/kivo/kivo.conf only, and says
// which file of the user's it did not read.
TEST(SettingsTest, APrivilegedRunSkipsTheUsersFileAndSaysSo) {
    test::TempDir dir;
    std::filesystem::create_directories(dir.File("home/.config/kivo"));
    const std::string text = "[ports]\nCOM3 = /dev/null\n[service]\nanswer-mask = 01 02 03 04 05\n";
    const std::string user_file =
        dir.Write("home/.config/kivo/kivo.conf", std::vector<std::uint8_t>(text.begin(), text.end()));
    const std::string system = std::filesystem::exists("/etc/kivo/kivo.conf") ? "/etc/kivo/kivo.conf" : "";
    // Both environments lead to the same user file. The second has HOME at /root and still carries
    // the user's XDG_CONFIG_HOME, so a check of HOME alone would not be enough.
    const std::map<std::string, std::string> envs[] = {
        {{"HOME", dir.File("home")}},
        {{"XDG_CONFIG_HOME", dir.File("home/.config")}, {"HOME", "/root"}},
    };
    for (const auto& env : envs) {
        EXPECT_EQ(FindSettingsFile(EnvOf(env), false), user_file);
        EXPECT_EQ(FindSettingsFile(EnvOf(env), true), system);
    }
    // A path in KIVO_CONFIG is honoured in a privileged run too. The search returns it as given;
    // the test creates no file there.
    auto with_config = envs[0];
    with_config["KIVO_CONFIG"] = "/srv/line/kivo.conf";
    EXPECT_EQ(FindSettingsFile(EnvOf(with_config), true), "/srv/line/kivo.conf");

    EXPECT_EQ(SettingsPlacesText(EnvOf(envs[0]), true),
              "$KIVO_CONFIG (not set), /etc/kivo/kivo.conf (a program running as root (or set-user-id or "
              "set-group-id) reads no user's settings file)");
    Settings none;
    const std::string missing = MissingAnswerMaskText(none, EnvOf(envs[0]), true);
    EXPECT_NE(missing.find("in order: $KIVO_CONFIG (not set), /etc/kivo/kivo.conf (a program running as root"),
              std::string::npos)
        << missing;
    // The text for a privileged run must not name the user's folder, as that place was not looked
    // at.
    EXPECT_EQ(missing.find(dir.File("home")), std::string::npos) << missing;

    Settings s;
    SettingsError e;
    // The unprivileged load comes first to show that the file is valid and would be read. Without
    // it, the empty result of the privileged load below could come from a bad file.
    ASSERT_TRUE(LoadSettings(EnvOf(envs[0]), false, s, e)) << e.Message();
    EXPECT_EQ(s.ports.count("COM3"), 1u);
    EXPECT_TRUE(s.warnings.empty());
    // What follows expects that no settings are found at all, which holds only on a machine
    // without the system file. GTEST_SKIP returns from the test; the checks above have run by
    // then.
    if (!system.empty()) {
        GTEST_SKIP() << "this machine has /etc/kivo/kivo.conf: a privileged run reads it";
    }
    // Clears what the unprivileged load put in, so the empty ports and mask below come from the
    // privileged load.
    s = Settings{};
    ASSERT_TRUE(LoadSettings(EnvOf(envs[0]), true, s, e)) << e.Message();
    EXPECT_EQ(s.source, "");
    EXPECT_TRUE(s.ports.empty());
    EXPECT_FALSE(s.answer_mask.has_value());
    ASSERT_EQ(s.warnings.size(), 1u);
    EXPECT_EQ(s.warnings[0].Message(), user_file +
                                           ": not read: a program running as root (or set-user-id or "
                                           "set-group-id) reads only $KIVO_CONFIG or /etc/kivo/kivo.conf");
    // Nothing to say where the user's file is not there.
    std::filesystem::remove(user_file);
    // Finding no file is a success and not an error. s still holds the warning of the load before,
    // so the empty list also shows that a new load does not carry old warnings over.
    ASSERT_TRUE(LoadSettings(EnvOf(envs[0]), true, s, e)) << e.Message();
    EXPECT_TRUE(s.warnings.empty());
}

// The file a privileged run reads must belong to root and be writable by no
// group or other user; else it is refused, naming its owner and mode. An
// unprivileged run reads the same files as before.
TEST(SettingsTest, APrivilegedRunTakesOnlyAFileOfRootsThatNoOneElseMayWrite) {
    test::TempDir dir;
    const std::string text = "[service]\nanswer-mask = 01 02 03 04 05\n";
    const std::string conf = dir.Write("kivo.conf", std::vector<std::uint8_t>(text.begin(), text.end()));
    // Giving a file to another user takes root, so the full table runs as root only. Any other
    // user gets the one case they can set up: a file of their own, refused because it does not
    // belong to root.
    const bool root = ::geteuid() == 0;
    const std::string me = getpwuid(::geteuid())->pw_name;
    // An empty reason marks a file that is taken. Where several reasons apply they are joined and
    // not cut at the first: 65534 with 0666 names the owner, the group and every user.
    const struct {
        uid_t owner;
        mode_t mode;
        std::string why;  // empty: taken
    } root_cases[] = {
        {0, 0644, ""},
        {0, 0600, ""},
        {0, 0664, "its group may write it"},
        {0, 0646, "every user may write it"},
        {65534, 0644, "it belongs to user nobody"},
        {65534, 0666, "it belongs to user nobody, and its group may write it, and every user may write it"},
    }, user_cases[] = {
        {::geteuid(), 0644, "it belongs to user " + me},
    };
    // The two arrays have different lengths and so cannot be the two results of one ?: expression.
    // Copying each into a vector gives both the same type.
    for (const auto& c : root ? std::vector(std::begin(root_cases), std::end(root_cases))
                              : std::vector(std::begin(user_cases), std::end(user_cases))) {
        SCOPED_TRACE(c.why);
        // A group id of -1 tells chown to leave the group as it is; the group's name is read back
        // with stat for the message.
        ASSERT_EQ(::chown(conf.c_str(), c.owner, static_cast<gid_t>(-1)), 0);
        ASSERT_EQ(::chmod(conf.c_str(), c.mode), 0);
        struct stat st{};
        ASSERT_EQ(::stat(conf.c_str(), &st), 0);
        char mode[8];
        // Four octal digits with a leading zero, so mode 0644 prints as "0644", the form the
        // message uses.
        std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(c.mode));
        const std::string who = std::string(getpwuid(st.st_uid)->pw_name) + ":" + getgrgid(st.st_gid)->gr_name;
        Settings s;
        SettingsError e;
        // The same file loads in an unprivileged run whatever its owner and mode in these rows, so
        // the refusal below comes from the privileged flag.
        EXPECT_TRUE(LoadSettings(EnvOf({{"KIVO_CONFIG", conf}}), false, s, e)) << e.Message();
        s = Settings{};
        const bool taken = LoadSettings(EnvOf({{"KIVO_CONFIG", conf}}), true, s, e);
        EXPECT_EQ(taken, c.why.empty()) << e.Message();
        EXPECT_EQ(s.answer_mask.has_value(), c.why.empty());
        if (!c.why.empty()) {
            EXPECT_EQ(e.Message(), conf +
                                       ": is not used by a program running as root (or set-user-id or "
                                       "set-group-id): " +
                                       c.why + " (" + who + ", mode " + mode +
                                       "); such a run takes its settings only from a file that belongs to "
                                       "root and that no group or other user may write");
        }
    }
}
#endif

// Who is privileged: root, and a run whose effective user or group is not
// its real one (set-user-id, set-group-id).
TEST(SettingsTest, RootAndSetIdRunsArePrivileged) {
    // The rows show that a mismatch counts in either direction and without root being involved:
    // 1000 running as 1001 is privileged, and so is a real group of 20 with an effective group of
    // 1000. Equal non-zero ids are not, even for 65534.
    const struct {
        ProcessIds ids;  // real and effective user, real and effective group
        bool privileged;
    } cases[] = {
        {{1000, 1000, 1000, 1000}, false}, {{65534, 65534, 65534, 65534}, false},
        {{0, 0, 0, 0}, true},              {{1000, 0, 1000, 1000}, true},
        {{0, 0, 1000, 1000}, true},        {{1000, 1001, 1000, 1000}, true},
        {{1000, 1000, 1000, 20}, true},    {{1000, 1000, 20, 1000}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.ids.real_user) + " " + std::to_string(c.ids.effective_user) + " " +
                     std::to_string(c.ids.real_group) + " " + std::to_string(c.ids.effective_group));
        EXPECT_EQ(IsPrivileged(c.ids), c.privileged);
    }
}

TEST(SettingsTest, LoadReportsMissingUnreadableAndOversizedFiles) {
    test::TempDir dir;
    Settings s;
    SettingsError e;
    // A file named in KIVO_CONFIG that does not exist is an error. The search does not go on to
    // the next place, which would silently use other settings than those asked for.
    EXPECT_FALSE(LoadSettings(EnvOf({{"KIVO_CONFIG", dir.File("missing.conf")}}), false, s, e));
    EXPECT_EQ(e.Message(), dir.File("missing.conf") + ": cannot be read: no such file");

    EXPECT_FALSE(LoadSettingsFile(dir.path().string(), s, e));
    EXPECT_EQ(e.reason, "cannot be read: is a directory");

    // Two MiB of ';' is one long comment and would parse, so the size is what gets this file
    // refused.
    const std::string big = dir.Write("big.conf", std::vector<std::uint8_t>(2 * 1024 * 1024, ';'));
    EXPECT_FALSE(LoadSettingsFile(big, s, e));
    EXPECT_NE(e.reason.find("too large"), std::string::npos);

    // A header without entries is the shortest text here that names a section and is still a valid
    // file.
    const std::string good = dir.Write("good.conf", {'[', 'l', 'o', 'g', ']', '\n'});
    EXPECT_TRUE(LoadSettings(EnvOf({{"KIVO_CONFIG", good}}), false, s, e));
    EXPECT_EQ(s.source, good);
}

#ifndef _WIN32
// A file the system refuses to open names who may read it, from its owner,
// group and mode.
TEST(SettingsTest, APermissionRefusalSaysWhoMayReadTheFile) {
    test::TempDir dir;
    const std::string file = dir.Write("kivo.conf", {'[', 'l', 'o', 'g', ']', '\n'});
    // Owner and group names come from the file itself, so the expected texts hold for whichever
    // user runs the tests.
    struct stat st{};
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    const std::string owner = getpwuid(st.st_uid)->pw_name;
    const std::string group = getgrgid(st.st_gid)->gr_name;
    const std::string who = owner + ":" + group;
    const std::string me = getpwuid(::geteuid())->pw_name;
    // The mode is taken bit by bit: 0040 names the group alone, although the owner could change
    // the mode, and 0000 leaves nobody but the administrator.
    const struct {
        mode_t mode;
        std::string says;
    } cases[] = {
        {0600, "readable only by the user " + owner + " (" + who + ", mode 0600)"},
        {0640, "readable only by the user " + owner + " and the group " + group + " (" + who + ", mode 0640)"},
        {0040, "readable only by the group " + group + " (" + who + ", mode 0040)"},
        {0000, "readable by no user but the administrator (" + who + ", mode 0000)"},
        {0644, "readable by every user (" + who + ", mode 0644)"},
    };
    for (const auto& c : cases) {
        ASSERT_EQ(::chmod(file.c_str(), c.mode), 0);
        // The error code is passed in and the file is not opened, so the text can be checked even
        // as root, for whom the open would succeed despite the mode.
        EXPECT_EQ(ReadRefusalText(file, EACCES), "permission denied: " + c.says + ", not by user " + me);
    }
    // The file is a regular one, so the answer follows the error code. Owner and mode are left
    // out, as they do not explain this failure.
    EXPECT_EQ(ReadRefusalText(file, EISDIR), "is a directory");
}
#endif

// Where the settings file is looked for, as the messages name the places:
// in FindSettingsFile's order, as they stand in the environment.
TEST(SettingsTest, ThePlacesAreNamedInTheOrderTheyAreLookedAt) {
#ifdef _WIN32
    // A place whose variable is missing is still listed, marked as not set, so that the reader
    // learns which variable to set.
    const struct {
        std::map<std::string, std::string> env;
        std::string places;
    } cases[] = {
        {{}, "%KIVO_CONFIG% (not set), %APPDATA%\\kivo\\kivo.conf (not set), %ProgramData%\\kivo\\kivo.conf (not set)"},
        {{{"APPDATA", "C:\\Users\\ann\\AppData\\Roaming"}, {"ProgramData", "C:\\ProgramData"}},
         "%KIVO_CONFIG% (not set), C:\\Users\\ann\\AppData\\Roaming\\kivo\\kivo.conf, "
         "C:\\ProgramData\\kivo\\kivo.conf"},
        {{{"KIVO_CONFIG", "D:\\k.conf"}, {"ProgramData", "C:\\ProgramData"}},
         "%KIVO_CONFIG%=D:\\k.conf, %APPDATA%\\kivo\\kivo.conf (not set), C:\\ProgramData\\kivo\\kivo.conf"},
    };
    const std::string example = "start from the example C:\\ProgramData\\kivo\\kivo.conf.example";
    const std::map<std::string, std::string> example_env = {{"ProgramData", "C:\\ProgramData"}};
#else
    // XDG_CONFIG_HOME replaces the folder under HOME when both are set, and an empty KIVO_CONFIG
    // reads as not set. A KIVO_CONFIG that is set does not shorten the list: the later places are
    // still named.
    const struct {
        std::map<std::string, std::string> env;
        std::string places;
    } cases[] = {
        {{{"HOME", "/home/ann"}}, "$KIVO_CONFIG (not set), /home/ann/.config/kivo/kivo.conf, /etc/kivo/kivo.conf"},
        {{{"HOME", "/home/ann"}, {"XDG_CONFIG_HOME", "/cfg"}, {"KIVO_CONFIG", ""}},
         "$KIVO_CONFIG (not set), /cfg/kivo/kivo.conf, /etc/kivo/kivo.conf"},
        {{{"KIVO_CONFIG", "/x/k.conf"}},
         "$KIVO_CONFIG=/x/k.conf, $XDG_CONFIG_HOME/kivo/kivo.conf (neither it nor $HOME is set), "
         "/etc/kivo/kivo.conf"},
    };
    const std::string example = "start from the example /etc/kivo/kivo.conf.example";
    // The example's path is fixed here, so no variable is needed. On Windows it depends on
    // ProgramData, which is why the environment differs between the two branches.
    const std::map<std::string, std::string> example_env = {};
#endif
    for (const auto& c : cases) {
        EXPECT_EQ(SettingsPlacesText(EnvOf(c.env), false), c.places);
        Settings none;
        // A Settings with an empty source stands for a run that found no file, which selects the
        // text that lists the places.
        const std::string text = MissingAnswerMaskText(none, EnvOf(c.env), false);
        EXPECT_NE(text.find("No settings file was found"), std::string::npos) << text;
        EXPECT_NE(text.find("in order: " + c.places + "."), std::string::npos) << text;
    }
    EXPECT_EQ(ExampleSettingsText(EnvOf(example_env)), example);

    Settings without_mask;
    without_mask.source = "k.conf";
    // With a source but no mask the text names that file instead of the places searched, and
    // points to the example.
    const std::string text = MissingAnswerMaskText(without_mask, EnvOf(example_env), false);
    EXPECT_EQ(text.rfind("The settings file k.conf has no answer-mask in its [service] section", 0), 0u) << text;
    // Cuts the leading "start from " off, because the message carries the rest of the phrase, "the
    // example" and its path, in a sentence of its own.
    EXPECT_NE(text.find(example.substr(std::string("start from ").size()) + " shows where it goes"),
              std::string::npos)
        << text;
    Settings with_mask;
    with_mask.answer_mask = std::array<std::uint8_t, 5>{};
    // Once the mask has a value nothing is missing, so the text is empty even though this Settings
    // has no source and the environment is empty.
    EXPECT_EQ(MissingAnswerMaskText(with_mask, EnvOf({}), false), "");
}

TEST(SettingsTest, TheRepositorysDevelopmentFileIsValid) {
    Settings s;
    SettingsError e;
    // KIVO_SOURCE_DIR is joined to the path as adjacent string literals, so it has to be defined
    // as a quoted string when this is compiled.
    ASSERT_TRUE(LoadSettingsFile(KIVO_SOURCE_DIR "/config/kivo.conf", s, e)) << e.Message();
    EXPECT_TRUE(s.answer_mask.has_value());
    EXPECT_FALSE(s.log_path.empty());
    ASSERT_TRUE(s.access_codes.has_value());
    // The shipped file fills in the log path, the mask and the full list of codes, so a change to
    // the rules of any of these has to keep it loading.
    EXPECT_EQ(s.access_codes->digests.size(), kAccessCodeCount);
}

#ifdef _WIN32
TEST(SettingsTest, DefaultLogPathIsInLocalAppData) {
    EXPECT_EQ(DefaultLogPath(EnvOf({{"LOCALAPPDATA", "C:\\Users\\op\\AppData\\Local"}, {"TEMP", "C:\\T"}})),
              "C:\\Users\\op\\AppData\\Local\\kivo\\FW_LOG.TXT");
    // The order is LOCALAPPDATA, then TEMP, then a fixed folder under C:\ProgramData. A relative
    // value counts as not set and passes the choice on, as the next check shows.
    EXPECT_EQ(DefaultLogPath(EnvOf({{"TEMP", "C:\\T"}})), "C:\\T\\kivo\\FW_LOG.TXT");
    EXPECT_EQ(DefaultLogPath(EnvOf({{"LOCALAPPDATA", "relative"}, {"TEMP", "C:\\T"}})),
              "C:\\T\\kivo\\FW_LOG.TXT");
    EXPECT_EQ(DefaultLogPath(EnvOf({})), "C:\\ProgramData\\kivo\\FW_LOG.TXT");
}

// A path in the settings must not depend on the folder a program starts in:
// a drive and its root, a server's share, or the root of the current drive.
TEST(SettingsTest, LogPathsMustBeAbsolute) {
    // "C:kivo" has a drive but no root, so Windows would resolve it against the current folder of
    // that drive; it is refused. "\kivo" depends on the current drive alone and is taken.
    const struct {
        const char* path;
        bool taken;
    } cases[] = {
        {"C:\\kivo\\FW_LOG.TXT", true},  {"d:/kivo/FW_LOG.TXT", true},
        {"\\\\server\\share\\FW_LOG.TXT", true}, {"\\kivo\\FW_LOG.TXT", true},
        {"/var/tmp/kivo/FW_LOG.TXT", true}, {"C:kivo\\FW_LOG.TXT", false},
        {"kivo\\FW_LOG.TXT", false},       {"FW_LOG.TXT", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        Settings s;
        SettingsError e;
        EXPECT_EQ(ParseSettings(std::string("[log]\npath = ") + c.path + "\n", "k.conf", s, e), c.taken)
            << e.Message();
        if (!c.taken) {
            EXPECT_NE(e.reason.find("must be an absolute path"), std::string::npos) << e.reason;
        }
    }
}
#else
// A user's log is in their own state folder; root's is the system's. Never
// a folder any user could make first (/var/tmp): without a home known the
// path is empty, and the log refuses to write.
TEST(SettingsTest, DefaultLogPathFollowsXdgStateHome) {
    const auto of = [](std::map<std::string, std::string> vars) { return DefaultLogPath(EnvOf(std::move(vars))); };
    // Which half of the test runs depends on who runs it. Any user but root checks their own
    // places and returns here; root goes on to the system path and then to a child that becomes an
    // ordinary user.
    if (::geteuid() != 0) {
        EXPECT_EQ(of({{"XDG_STATE_HOME", "/s"}, {"HOME", "/h"}}), "/s/kivo/FW_LOG.TXT");
        EXPECT_EQ(of({{"HOME", "/h"}}), "/h/.local/state/kivo/FW_LOG.TXT");
        EXPECT_EQ(of({{"XDG_STATE_HOME", "relative"}, {"HOME", "/h"}}), "/h/.local/state/kivo/FW_LOG.TXT");
        // With no variables set the home folder may still come from the password database, which
        // differs between machines. So the check is for the place that must not appear and not for
        // an exact path.
        EXPECT_EQ(of({}).find("/var/tmp"), std::string::npos);
        return;
    }
    // Root gets the system path even with XDG_STATE_HOME and HOME set, since these may have been
    // handed on from a user.
    for (const auto& vars : std::vector<std::map<std::string, std::string>>{
             {{"XDG_STATE_HOME", "/s"}, {"HOME", "/h"}}, {{"HOME", "/root"}}, {}}) {
        EXPECT_EQ(of(vars), "/var/log/kivo/FW_LOG.TXT");
    }
    // The user nobody, in a child: the environment's places, else the home
    // folder the password database gives (whatever it is), never /var/tmp.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The user id has to go last: once it is no longer root, the process has lost the right to
        // change its groups.
        if (::setgroups(0, nullptr) != 0 || ::setresgid(65534, 65534, 65534) != 0 ||
            ::setresuid(65534, 65534, 65534) != 0) {
            ::_exit(2);
        }
        passwd* entry = ::getpwuid(65534);
        const std::string home = entry != nullptr && entry->pw_dir != nullptr ? entry->pw_dir : "";
        // A failed EXPECT in the child would not reach the parent's results, so the four
        // comparisons are folded into one exit code. With no variables set, the path is expected
        // to be empty unless the database gives an absolute home folder.
        const bool right = of({{"XDG_STATE_HOME", "/s"}, {"HOME", "/h"}}) == "/s/kivo/FW_LOG.TXT" &&
                           of({{"HOME", "/h"}}) == "/h/.local/state/kivo/FW_LOG.TXT" &&
                           of({{"XDG_STATE_HOME", "relative"}, {"HOME", "/h"}}) == "/h/.local/state/kivo/FW_LOG.TXT" &&
                           of({}) == (home.empty() || home.front() != '/' ? std::string()
                                                                         : home + "/.local/state/kivo/FW_LOG.TXT");
        ::_exit(right ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // A child killed by a signal has no exit code, so this has to hold before WEXITSTATUS means
    // anything.
    ASSERT_TRUE(WIFEXITED(status));
    // Exit code 2 means that the ids could not be changed and no path was compared; 1 means that a
    // path was wrong. The separate check keeps a set-up problem from looking like a wrong path.
    EXPECT_NE(WEXITSTATUS(status), 2) << "could not become the user nobody";
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the user nobody's default log path is not in their own places";
}
#endif

}  // namespace
}  // namespace kivo
