// The dialog templates held as data: every control of the main window and the
// About box in template order, the string table, dialog units to pixels, and
// the checked-in images that the picture controls name.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "res/dialog_templates.h"

namespace kivo::res {
namespace {

struct Expected {
    int id;
    ControlKind kind;
    const char* caption;
    DialogRect rect;
    bool enabled;
    bool visible;
    std::uint32_t styles;
    int resource_id;
};

using K = ControlKind;
constexpr bool On = true;
constexpr bool Off = false;

void ExpectControls(const DialogTemplate& dialog, const std::vector<Expected>& expected) {
    ASSERT_EQ(dialog.controls.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        const ControlTemplate& got = dialog.controls[i];
        const Expected& want = expected[i];
        SCOPED_TRACE("control " + std::to_string(i) + " id " + std::to_string(want.id));
        EXPECT_EQ(got.id, want.id);
        EXPECT_EQ(got.kind, want.kind);
        EXPECT_EQ(got.caption, want.caption);
        EXPECT_EQ(got.rect, want.rect);
        EXPECT_EQ(got.enabled, want.enabled);
        EXPECT_EQ(got.visible, want.visible);
        EXPECT_EQ(got.styles, want.styles);
        EXPECT_EQ(got.resource_id, want.resource_id);
    }
}

constexpr std::uint32_t kLabel = kCsCenterVertically | kCsStaticEdge;
constexpr std::uint32_t kReadOnlyLine = kCsAutoHScroll | kCsOemConvert;

TEST(DialogTemplatesTest, MainWindowControlsInTemplateOrder) {
    const std::vector<Expected> expected = {
        {1, K::DefPushButton, "EXIT", {194, 25, 35, 35}, On, On, 0, 0},
        {1000, K::PushButton, "FILE_OPEN", {139, 25, 44, 35}, On, On, 0, 0},
        {1012, K::Edit, "", {165, 7, 65, 14}, Off, On, kCsUpperCase | kCsAutoHScroll | kCsStaticEdge, 0},
        {1002, K::DropDownList, "", {61, 78, 61, 75}, On, On, kCsVScroll | kCsClientEdge | kCsUnsorted, 0},
        {1003, K::DropDownList, "", {61, 98, 61, 87}, On, On, kCsVScroll | kCsUnsorted, 0},
        {1014, K::IpAddress, "", {61, 118, 68, 12}, On, On, 0, 0},
        {1001, K::PushButton, "F/W1 Download", {243, 14, 70, 20}, On, On, 0, 0},
        {1004, K::PushButton, "F/W2 Download", {243, 44, 70, 20}, On, On, 0, 0},
        {1005, K::PushButton, "F/W3 Download(b)", {243, 74, 70, 20}, Off, On, 0, 0},
        {1006, K::PushButton, "F/W ALL Download", {243, 104, 70, 20}, On, On, 0, 0},
        {1007, K::PushButton, "TEMP Download(b)", {243, 134, 70, 20}, Off, On, 0, 0},
        {1011, K::PushButton, "FONT Download(8M)", {144, 67, 75, 20}, On, On, 0, 0},
        {1016, K::PushButton, "Flash Download(#2)", {144, 117, 75, 20}, Off, On, 0, 0},
        {kNoId, K::StaticBitmap, "", {12, 8, 115, 62}, On, On, 0, 132},
        {kNoId, K::StaticText, " Port        :", {12, 78, 40, 12}, On, On, kLabel, 0},
        {1010, K::StaticText, " Baudrate :", {12, 98, 40, 12}, On, On, kLabel, 0},
        {1008, K::Edit, "", {12, 158, 207, 12}, Off, On, kReadOnlyLine, 0},
        {1009, K::Edit, "", {12, 140, 207, 12}, Off, On, kReadOnlyLine, 0},
        {kNoId, K::GroupBox, "4M Flash ROM", {237, 1, 81, 165}, On, On, 0, 0},
        {1013, K::StaticText, " P/W  :", {134, 8, 27, 12}, Off, On, kLabel, 0},
        {1015, K::StaticText, " IP Addr   :", {12, 118, 40, 12}, On, On, kLabel, 0},
        {1017, K::PushButton, "KOREAN HANJA", {144, 92, 74, 20}, Off, Off, 0, 0},
    };
    ExpectControls(MainDialogTemplate(), expected);
}

TEST(DialogTemplatesTest, MainWindowTemplate) {
    const DialogTemplate& d = MainDialogTemplate();
    EXPECT_EQ(d.id, 102);
    EXPECT_EQ(d.title, "KIVO II Ver 1.70");
    EXPECT_EQ(d.width, 327);
    EXPECT_EQ(d.height, 179);
    EXPECT_EQ(d.styles, kDsPopup | kDsCaption | kDsSysMenu | kDsModalFrame | kDsVisible | kDsAppWindow);
    EXPECT_EQ(d.font_face, "\xEA\xB5\xB4\xEB\xA6\xBC");  // 굴림 (Gulim) in UTF-8
    EXPECT_EQ(d.font_point_size, 9);
    EXPECT_EQ(FindDialogTemplate(102), &d);
}

TEST(DialogTemplatesTest, AboutBoxControlsInTemplateOrder) {
    const std::vector<Expected> expected = {
        {kNoId, K::StaticIcon, "", {13, 15, 20, 20}, On, On, 0, 128},
        {kNoId, K::StaticText, "KIVO II  Version V1.70", {40, 16, 119, 8}, On, On, kCsNoPrefix, 0},
        {1, K::DefPushButton, "OK", {178, 7, 50, 14}, On, On, 0, 0},
    };
    ExpectControls(AboutBoxTemplate(), expected);
}

TEST(DialogTemplatesTest, AboutBoxTemplate) {
    const DialogTemplate& d = AboutBoxTemplate();
    EXPECT_EQ(d.id, 100);
    EXPECT_EQ(d.title, "About KIVO");
    EXPECT_EQ(d.width, 235);
    EXPECT_EQ(d.height, 55);
    EXPECT_EQ(d.styles, kDsPopup | kDsCaption | kDsSysMenu | kDsModalFrame);
    EXPECT_EQ(d.font_face, MainDialogTemplate().font_face);
    EXPECT_EQ(d.font_point_size, 9);
    EXPECT_EQ(FindDialogTemplate(100), &d);
    EXPECT_EQ(FindDialogTemplate(101), nullptr);
}

TEST(DialogTemplatesTest, FindControlById) {
    const DialogTemplate& main = MainDialogTemplate();
    const struct {
        int id;
        const char* caption;
    } cases[] = {
        {kIdOk, "EXIT"},
        {kIdcFileOpen, "FILE_OPEN"},
        {kIdcFw1Download, "F/W1 Download"},
        {kIdcFw2Download, "F/W2 Download"},
        {kIdcFw3Download, "F/W3 Download(b)"},
        {kIdcFwAllDownload, "F/W ALL Download"},
        {kIdcTempDownload, "TEMP Download(b)"},
        {kIdcFontDownload, "FONT Download(8M)"},
        {kIdcFlash2Download, "Flash Download(#2)"},
        {kIdcHanjaDownload, "KOREAN HANJA"},
        {kIdcBaudrateLabel, " Baudrate :"},
        {kIdcPasswordLabel, " P/W  :"},
        {kIdcIpAddressLabel, " IP Addr   :"},
    };
    for (const auto& c : cases) {
        const ControlTemplate* control = FindControl(main, c.id);
        ASSERT_NE(control, nullptr) << c.id;
        EXPECT_EQ(control->caption, c.caption) << c.id;
    }
    EXPECT_EQ(FindControl(main, kIdcPort)->kind, ControlKind::DropDownList);
    EXPECT_EQ(FindControl(main, kIdcSpeed)->kind, ControlKind::DropDownList);
    EXPECT_EQ(FindControl(main, kIdcIpAddress)->kind, ControlKind::IpAddress);
    EXPECT_EQ(FindControl(main, kIdcPassword)->rect, (DialogRect{165, 7, 65, 14}));
    EXPECT_EQ(FindControl(main, kIdcFileName)->rect, (DialogRect{12, 158, 207, 12}));
    EXPECT_EQ(FindControl(main, kIdcLineSettings)->rect, (DialogRect{12, 140, 207, 12}));
    EXPECT_EQ(FindControl(main, kNoId), nullptr);
    EXPECT_EQ(FindControl(main, 1018), nullptr);
    EXPECT_EQ(FindControl(AboutBoxTemplate(), kIdOk)->caption, "OK");
}

TEST(DialogTemplatesTest, StringTable) {
    ASSERT_NE(LoadStringResource(101), nullptr);
    EXPECT_STREQ(LoadStringResource(kIdsAboutBox), "&About KIVO(&A)...");
    EXPECT_EQ(LoadStringResource(100), nullptr);
    EXPECT_EQ(LoadStringResource(102), nullptr);
}

TEST(DialogTemplatesTest, MulDivRoundsHalvesAwayFromZero) {
    const struct {
        int value, numerator, denominator, result;
    } cases[] = {
        {115, 6, 4, 173},   // 172.5
        {62, 13, 8, 101},   // 100.75
        {1, 6, 4, 2},       // 1.5
        {1, 7, 4, 2},       // 1.75
        {1, 5, 4, 1},       // 1.25
        {3, 13, 8, 5},      // 4.875
        {4, 13, 8, 7},      // 6.5
        {-1, 6, 4, -2},     // -1.5
        {-1, 5, 4, -1},     // -1.25
        {1, -6, 4, -2},
        {1, 6, -4, -2},
        {-1, 6, -4, 2},
        {0, 6, 4, 0},
        {8, 13, 8, 13},
        {5, 7, 0, -1},                      // no denominator
        {2147483647, 2, 1, -1},             // does not fit
        {2147483647, 3, 3, 2147483647},     // fits after the division
    };
    for (const auto& c : cases) {
        EXPECT_EQ(MulDiv(c.value, c.numerator, c.denominator), c.result)
            << c.value << " * " << c.numerator << " / " << c.denominator;
    }
}

TEST(DialogTemplatesTest, DialogUnitsToPixels) {
    const struct {
        DialogRect units;
        int cx, cy;
        PixelRect pixels;
    } cases[] = {
        // Exact multiples.
        {{4, 8, 40, 16}, 6, 13, {6, 13, 60, 26}},
        {{0, 0, 4, 8}, 7, 16, {0, 0, 7, 16}},
        // The logo at a 6 x 13 font: 172.5 x 100.75 pixels, rounded.
        {{12, 8, 115, 62}, 6, 13, {18, 13, 173, 101}},
        // EXIT: 291 x 40.625 -> 41, 52.5 -> 53 x 56.875 -> 57.
        {{194, 25, 35, 35}, 6, 13, {291, 41, 53, 57}},
        // Each value on its own: the width is not right minus left.
        {{1, 1, 1, 1}, 6, 13, {2, 2, 2, 2}},
        {{61, 118, 68, 12}, 7, 15, {107, 221, 119, 23}},
    };
    for (const auto& c : cases) {
        const PixelRect got = DialogUnitsToPixels(c.units, c.cx, c.cy);
        EXPECT_EQ(got, c.pixels) << c.units.x << "," << c.units.y << "," << c.units.w << "," << c.units.h
                                 << " -> " << got.x << "," << got.y << "," << got.w << "," << got.h;
    }
}

// Width and height of a PNG file from its IHDR chunk, or {0, 0}.
std::array<std::uint32_t, 2> PngSize(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::vector<unsigned char> head(24);
    if (!in.read(reinterpret_cast<char*>(head.data()), static_cast<std::streamsize>(head.size()))) {
        return {0, 0};
    }
    const unsigned char signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    if (!std::equal(std::begin(signature), std::end(signature), head.begin())) return {0, 0};
    const auto be32 = [&](std::size_t at) {
        return (std::uint32_t{head[at]} << 24) | (std::uint32_t{head[at + 1]} << 16) |
               (std::uint32_t{head[at + 2]} << 8) | std::uint32_t{head[at + 3]};
    };
    return {be32(16), be32(20)};
}

TEST(DialogTemplatesTest, PicturesNameCheckedInImages) {
    ASSERT_STREQ(ImageFileName(kIdrMainFrame), "kivo.png");
    ASSERT_STREQ(ImageFileName(kIdbLogo), "logo.png");
    EXPECT_EQ(ImageFileName(101), nullptr);

    const std::string res_dir = std::string(KIVO_SOURCE_DIR) + "/res/";
    const auto icon = PngSize(res_dir + ImageFileName(kIdrMainFrame));
    EXPECT_EQ(icon, (std::array<std::uint32_t, 2>{64, 64}));

    // The logo fills its control at the usual 6 x 13 dialog font.
    const ControlTemplate& logo = MainDialogTemplate().controls[13];
    ASSERT_EQ(logo.resource_id, kIdbLogo);
    const PixelRect want = DialogUnitsToPixels(logo.rect, 6, 13);
    const auto got = PngSize(res_dir + ImageFileName(kIdbLogo));
    EXPECT_EQ(got, (std::array<std::uint32_t, 2>{static_cast<std::uint32_t>(want.w),
                                                 static_cast<std::uint32_t>(want.h)}));
}

}  // namespace
}  // namespace kivo::res
