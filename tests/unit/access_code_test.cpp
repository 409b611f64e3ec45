// The service access code: the composed text of the code box, the digest, the
// table of stored codes, and the development codes against config/kivo.conf.
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "core/access_code.h"
#include "settings/settings.h"

namespace kivo {
namespace {

AccessCodeDigest DigestOf(const std::string& hex) {
    AccessCodeDigest digest{};
    for (std::size_t i = 0; i < digest.size(); ++i) {
        digest[i] = static_cast<std::uint8_t>(std::stoul(hex.substr(2 * i, 2), nullptr, 16));
    }
    return digest;
}

std::vector<std::uint8_t> BytesOf(const std::string& text) {
    return std::vector<std::uint8_t>(text.begin(), text.end());
}

TEST(AccessCodeTest, ComposesTheBoxText) {
    const struct {
        const char* name;
        std::string box;
        std::uint32_t mask;
        std::string composed;
    } cases[] = {
        {"digits, no mask", "KV12345678", 0, "KV12345678"},
        {"the mask goes into the number", "KV00000000", 0x0000000F, "KV00000015"},
        {"a larger mask", "KV99999999", 0x0F000000, "KV23886079"},
        {"the first two characters are kept as they are", "kv2a3b4c5d", 0, "kv21324354"},
        {"nine characters read as with '0' appended", "KV1234567", 1, "KV12345671"},
        {"the same, typed in full", "KV12345670", 1, "KV12345671"},
        {"a tenth character and more are not read", "KV123456789", 0, "KV12345678"},
        {"one character ends the text", "K", 0x12345678, "K"},
        {"no characters, no text", "", 0x12345678, ""},
        {"'A' counts as 1", "KVA0000000", 0, "KV10000000"},
        {"'J' counts as 10 and carries", "KV0J000000", 0, "KV10000000"},
        {"10 in position 2 gives ':'", "KVJ0000000", 0, "KV:0000000"},
        {"10 in position 2, the rest from the mask", "KVJ0000000", 0x0A000000, "KV:7772160"},
        {"16 in position 2 gives '0'", "KVOJ000000", 0, "KV00000000"},
        {"17 in position 2 gives '1'", "KV00000000", 170000000, "KV10000000"},
        {"25 in position 2 gives '9'", "KV00000000", 250000000, "KV90000000"},
        {"H = -1", "KV00000000", 0xFFFFFFFF, std::string("KV0000000\xFF")},
        {"H = -10", "KV00000009", 0xFFFFFFFF, std::string("KV000000\xFF" "0")},
        {"H = -12345679", "KV12345678", 0xFFFFFFFF,
         std::string("KV\xFF\xFE\xFD\xFC\xFB\xFA\xF9\xF7")},
        {"H = -2147483648", "KV00000000", 0x80000000,
         std::string("KV:\xF9\xFC\xF8\xFD\xFA\xFC\xF8")},
        {"a zero byte in position 1 ends the text", std::string("K\0" "12345678", 10), 0, "K"},
        {"a zero byte in a digit place counts 0", std::string("KV\0" "2345678", 10), 0,
         "KV02345678"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ComposeAccessCode(c.box, c.mask), c.composed);
    }
}

TEST(AccessCodeTest, TypedFormComposesToTheStoredCode) {
    const struct {
        const char* name;
        std::string stored;
        std::uint32_t mask;
        std::string typed;  // empty: no box text gives the code
    } cases[] = {
        {"no mask", "KV12345678", 0, "KV12345678"},
        {"digits only", "KV12345671", 1, "KV12345670"},
        {"10 in the first place is typed as J", "KV00000000", 100000000, "KVJ0000000"},
        {"more than 15 in a place carries down", "KV00000000", 160000000, "KVOJ000000"},
        {"the largest a box can give", "KV00000000", 166666665, "KVOOOOOOOO"},
        {"one beyond it, but a first place of 16 shows as 0 too", "KV00000000", 166666666, "KV06703530"},
        {"a first place of 17 shows as 1", "KV10000000", 170000000, "KV00000000"},
        {"a first place of 17 under another mask", "QZ12345678", 0x13572468, "QZ09966886"},
        {"no first place a box can reach", "KV90000000", 0x40000000, ""},
        {"a high mask bit", "KV00000000", 0x80000000, ""},
        {"lower-case letters are no stored code", "kv12345678", 0, ""},
        {"nine characters", "KV1234567", 0, ""},
        {"a letter among the digits", "KV1234567A", 0, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string typed = TypedAccessCode(c.stored, c.mask);
        EXPECT_EQ(typed, c.typed);
        if (!typed.empty()) {
            EXPECT_EQ(ComposeAccessCode(typed, c.mask), c.stored);
        }
    }
}

TEST(AccessCodeTest, DigestIsPbkdf2HmacSha256) {
    // RFC 7914, section 11: P = "passwd", S = "salt", c = 1 (the first 32 of
    // its 64 bytes).
    AccessCodeDigest digest{};
    ASSERT_TRUE(DigestAccessCode("passwd", BytesOf("salt"), 1, digest));
    EXPECT_EQ(digest, DigestOf("55ac046e56e3089fec1691c22544b605f94185216dde0465e68b9d57c20dacbc"));
    // P = "password", S = "salt", c = 4096, dkLen = 32.
    ASSERT_TRUE(DigestAccessCode("password", BytesOf("salt"), 4096, digest));
    EXPECT_EQ(digest, DigestOf("c5e478d59288c841aa530db6845c4c8d962893a001ce4e11a4963873aa98134a"));
    // Zero rounds is no digest.
    EXPECT_FALSE(DigestAccessCode("password", BytesOf("salt"), 0, digest));
}

// A small table of made-up codes with few rounds.
class AccessCodeTableTest : public ::testing::Test {
protected:
    static constexpr std::uint32_t kMask = 0x00ABCDEF;
    static constexpr const char* kCodes[] = {"QX00000000", "QX12345678", "QX99999999"};

    static AccessCodeSettings MadeUpSettings() {
        AccessCodeSettings s;
        s.mask = kMask;
        s.salt = BytesOf("a made-up salt, 32 bytes long...");
        s.rounds = kMinAccessCodeRounds;
        for (const char* code : kCodes) {
            AccessCodeDigest digest{};
            EXPECT_TRUE(DigestAccessCode(code, s.salt, s.rounds, digest));
            s.digests.push_back(digest);
        }
        return s;
    }

    AccessCodeTable table{MadeUpSettings()};
};

TEST_F(AccessCodeTableTest, AnEmptyTableMatchesNothing) {
    const AccessCodeTable empty;
    EXPECT_TRUE(empty.Empty());
    EXPECT_FALSE(table.Empty());
    for (const char* code : kCodes) {
        EXPECT_FALSE(empty.Matches(TypedAccessCode(code, kMask)));
        EXPECT_FALSE(empty.Matches(code));
    }
    EXPECT_FALSE(empty.Matches(""));
}

TEST_F(AccessCodeTableTest, MatchesEachCodeInItsTypedForm) {
    for (const char* code : kCodes) {
        SCOPED_TRACE(code);
        const std::string typed = TypedAccessCode(code, kMask);
        ASSERT_EQ(typed.size(), kAccessCodeLength);
        EXPECT_TRUE(table.Matches(typed));
    }
}

TEST_F(AccessCodeTableTest, RefusesNearMisses) {
    const std::string typed = TypedAccessCode("QX12345678", kMask);
    std::string last_digit_off = typed;
    last_digit_off.back() = last_digit_off.back() == '9' ? '0' : static_cast<char>(typed.back() + 1);
    std::string other_letter = typed;
    other_letter[1] = 'Y';
    const struct {
        const char* name;
        std::string box;
    } cases[] = {
        {"the stored code itself", "QX12345678"},
        {"last digit off", last_digit_off},
        {"another letter", other_letter},
        {"lower-case letters", "qx" + typed.substr(2)},
        {"one character short", typed.substr(0, 9)},
        {"two characters", typed.substr(0, 2)},
        {"one character", typed.substr(0, 1)},
        {"nothing", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(table.Matches(c.box));
    }
}

TEST_F(AccessCodeTableTest, LettersInDigitPlacesCountByTheirLowBits) {
    // QX00000000 is typed QX11259375 under this mask ('1' being 0x31).
    ASSERT_EQ(TypedAccessCode("QX00000000", kMask), "QX11259375");
    for (const char* spelled : {"QXAA259375", "QX0K259375", "QXA1B5I3G5"}) {
        SCOPED_TRACE(spelled);
        EXPECT_TRUE(table.Matches(spelled));
    }
}

// ---- The development codes --------------------------------------------------
// tests/fixtures/access_codes.txt holds the clear texts of the codes whose
// digests config/kivo.conf carries, with the mask, salt and rounds they were
// made with. The operator's form of each is found by undoing the mask: the
// box's number is the code's number XOR mask (TypedAccessCode), and the
// composed text of that form must be the code itself.

std::vector<std::string> DevelopmentCodes() {
    std::ifstream in(KIVO_SOURCE_DIR "/tests/fixtures/access_codes.txt");
    std::vector<std::string> codes;
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty() || line.front() == '#') continue;
        codes.push_back(line);
    }
    return codes;
}

AccessCodeSettings DevelopmentSettings() {
    Settings s;
    SettingsError e;
    EXPECT_TRUE(LoadSettingsFile(KIVO_SOURCE_DIR "/config/kivo.conf", s, e)) << e.Message();
    return s.access_codes.value_or(AccessCodeSettings{});
}

TEST(AccessCodeDevelopmentTest, EveryCodeHasAnOperatorForm) {
    const std::vector<std::string> codes = DevelopmentCodes();
    const AccessCodeSettings settings = DevelopmentSettings();
    ASSERT_EQ(codes.size(), kAccessCodeCount);
    ASSERT_EQ(settings.digests.size(), kAccessCodeCount);
    for (std::size_t i = 0; i < codes.size(); ++i) {
        SCOPED_TRACE("entry " + std::to_string(i + 1));  // never the code
        const std::string typed = TypedAccessCode(codes[i], settings.mask);
        ASSERT_EQ(typed.size(), kAccessCodeLength);
        EXPECT_TRUE(ComposeAccessCode(typed, settings.mask) == codes[i]);
    }
}

TEST(AccessCodeDevelopmentTest, TheTableOfTheDevelopmentFileMatchesTheCodes) {
    const std::vector<std::string> codes = DevelopmentCodes();
    ASSERT_EQ(codes.size(), kAccessCodeCount);
    const AccessCodeSettings settings = DevelopmentSettings();
    const AccessCodeTable table(settings);
    ASSERT_FALSE(table.Empty());

    // A few codes (every one costs a digest at the file's rounds; the
    // end-to-end test of service-digest checks all digests of the file): the
    // first and the last, and the first whose form needs a letter.
    std::vector<std::size_t> picks = {0, codes.size() - 1};
    for (std::size_t i = 0; i < codes.size(); ++i) {
        const std::string typed = TypedAccessCode(codes[i], settings.mask);
        if (typed.find_first_not_of("0123456789", 2) != std::string::npos) {
            picks.push_back(i);
            break;
        }
    }
    for (std::size_t i : picks) {
        SCOPED_TRACE("entry " + std::to_string(i + 1));
        std::string typed = TypedAccessCode(codes[i], settings.mask);
        EXPECT_TRUE(table.Matches(typed));
        // A near miss: the last place one further.
        typed.back() = typed.back() == '9' ? '0' : static_cast<char>(typed.back() + 1);
        EXPECT_FALSE(table.Matches(typed));
    }
}

}  // namespace
}  // namespace kivo
