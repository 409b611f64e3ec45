// The service lock of the main window, offscreen: what is typed into the code
// box opens or closes the six image and font downloads, and nothing else.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/access_code.h"
#include "frontend/framework/testing.h"
#include "frontend/upload_dlg.h"
#include "res/dialog_templates.h"

namespace kivo {
namespace {

namespace ft = ui::testing;

// These tests' own lock: mask, salt and few rounds (the real ones come from
// the settings).
constexpr std::uint32_t kMask = 0x00ABCDEF;

// The texts an operator types for the stored codes of this table.
const std::vector<std::string> kTypedCodes = {
    "KV01551521",  // stored as KV12345678
    "KV01551601",
    "KV12345670",  // ends in a character whose low four bits are 0
    "KVO6666665",  // O counts 15 in the first place: the stored first place is 16, a '0'
};

Settings LockedSettings() {
    AccessCodeSettings codes;
    codes.mask = kMask;
    codes.salt = std::vector<std::uint8_t>(16, 0xA5);
    codes.rounds = 1000;
    for (const std::string& typed : kTypedCodes) {
        AccessCodeDigest digest{};
        EXPECT_TRUE(DigestAccessCode(ComposeAccessCode(typed, kMask), codes.salt, codes.rounds, digest));
        codes.digests.push_back(digest);
    }
    Settings settings;
    settings.access_codes = codes;
    return settings;
}

constexpr int kSix[] = {res::kIdcFw1Download,   res::kIdcFw2Download,  res::kIdcFw3Download,
                        res::kIdcFwAllDownload, res::kIdcTempDownload, res::kIdcFontDownload};

class AccessCodeDlgTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(dlg.Create()); }

    void Type(const std::string& text) { ft::TypeText(dlg, res::kIdcPassword, text); }
    bool Enabled(int id) { return dlg.GetDlgItem(id)->IsWindowEnabled() != ui::FALSE; }
    // The six downloads: all open, all closed, or (a fault) mixed.
    std::string Six() {
        int open = 0;
        for (int id : kSix) open += Enabled(id) ? 1 : 0;
        return open == 6 ? "open" : open == 0 ? "closed" : "mixed";
    }
    // Every control but the six keeps its template state.
    void ExpectOthersUnchanged() {
        EXPECT_TRUE(Enabled(res::kIdcFileOpen));
        EXPECT_TRUE(Enabled(ui::IDOK));
        EXPECT_FALSE(Enabled(res::kIdcFlash2Download));
        EXPECT_FALSE(Enabled(res::kIdcHanjaDownload));
        EXPECT_FALSE(dlg.GetDlgItem(res::kIdcHanjaDownload)->IsWindowVisible());
        EXPECT_FALSE(Enabled(res::kIdcPassword));
        EXPECT_FALSE(Enabled(res::kIdcPasswordLabel));
    }

    ft::UiScript script;
    CUploadDlg dlg{LockedSettings()};
};

TEST_F(AccessCodeDlgTest, TypedTextsOpenOrCloseTheSixDownloads) {
    const struct {
        const char* typed;
        const char* six;
    } cases[] = {
        {"KV01551521", "open"},
        {"KV01551522", "closed"},
        {"KV0155152A", "open"},    // A counts as 1
        {"KV015515J1", "open"},    // J counts 10 in its place: the same number as KV01551601
        {"kv01551521", "open"},    // typed letters arrive in upper case
        {"KX01551521", "closed"},  // the letters are compared as they are
        {"KVO6666665", "open"},    // a first place of 16 gives the digit 0
        {"KV1234567", "open"},     // nine characters read as if a '0' followed
        {"KV0155152", "closed"},   // ... and so does this one, which is KV01551520
        {"K", "closed"},
        {"", "closed"},
        {"KV01551521", "open"},
        {"KV0155152", "closed"},   // a valid code, its last character deleted
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string("typed '") + c.typed + "'");
        Type(c.typed);
        EXPECT_EQ(Six(), c.six);
        ExpectOthersUnchanged();
    }
    Type("kv01551521");
    EXPECT_EQ(dlg.GetDlgItem(res::kIdcPassword)->GetWindowText(), "KV01551521");
    EXPECT_EQ(dlg.m_strAccessCode, "KV01551521");
}

TEST_F(AccessCodeDlgTest, UntilTheTextChangesTheTemplateStatesHold) {
    EXPECT_TRUE(Enabled(res::kIdcFw1Download));
    EXPECT_FALSE(Enabled(res::kIdcFw3Download));
    EXPECT_FALSE(Enabled(res::kIdcTempDownload));
    // Clearing the box closes all six, the template's four open ones too.
    Type("X");
    Type("");
    EXPECT_EQ(Six(), "closed");
    ExpectOthersUnchanged();
    EXPECT_TRUE(script.message_boxes.empty());
}

TEST(AccessCodeDlgWithoutCodes, NoStoredCodesMeansNothingOpens) {
    ft::UiScript script;
    CUploadDlg dlg{Settings{}};
    ASSERT_TRUE(dlg.Create());
    ft::TypeText(dlg, res::kIdcPassword, "KV01551521");
    EXPECT_FALSE(dlg.GetDlgItem(res::kIdcFw1Download)->IsWindowEnabled());
    EXPECT_FALSE(dlg.GetDlgItem(res::kIdcFontDownload)->IsWindowEnabled());
}

}  // namespace
}  // namespace kivo
