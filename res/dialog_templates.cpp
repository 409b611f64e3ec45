/*
 * Holds the layouts of two dialogs as compile-time tables and answers lookups on them by id. A
 * caller takes a template, walks its controls or picks one with FindControl, and passes each
 * rectangle through DialogUnitsToPixels, which leaves the rounding to MulDiv. A picture's
 * resource_id goes through ImageFileName to a file name. The tables are constants with static
 * storage, so the references and pointers handed out stay valid for the whole run and are not to
 * be freed.
 */
#include "res/dialog_templates.h"

#include <array>
#include <cstdint>

namespace kivo::res {

namespace {

using K = ControlKind;

// Names for the two bool fields of ControlTemplate, which stand side by side in each row: enabled
// first, then visible. Swapping them would still compile.
constexpr bool kEnabled = true;
constexpr bool kDisabled = false;
constexpr bool kShown = true;
constexpr bool kHidden = false;

// Main window, template 102. The order is the creation and tab order.
constexpr std::array<ControlTemplate, 22> kMainControls = {{
    {kIdOk, K::DefPushButton, "EXIT", {194, 25, 35, 35}, kEnabled, kShown, 0, 0},
    {kIdcFileOpen, K::PushButton, "FILE_OPEN", {139, 25, 44, 35}, kEnabled, kShown, 0, 0},
    {kIdcPassword, K::Edit, "", {165, 7, 65, 14}, kDisabled, kShown,
     kCsUpperCase | kCsAutoHScroll | kCsStaticEdge, 0},
    {kIdcPort, K::DropDownList, "", {61, 78, 61, 75}, kEnabled, kShown,
     kCsVScroll | kCsClientEdge | kCsUnsorted, 0},
    {kIdcSpeed, K::DropDownList, "", {61, 98, 61, 87}, kEnabled, kShown, kCsVScroll | kCsUnsorted, 0},
    {kIdcIpAddress, K::IpAddress, "", {61, 118, 68, 12}, kEnabled, kShown, 0, 0},
    {kIdcFw1Download, K::PushButton, "F/W1 Download", {243, 14, 70, 20}, kEnabled, kShown, 0, 0},
    {kIdcFw2Download, K::PushButton, "F/W2 Download", {243, 44, 70, 20}, kEnabled, kShown, 0, 0},
    {kIdcFw3Download, K::PushButton, "F/W3 Download(b)", {243, 74, 70, 20}, kDisabled, kShown, 0, 0},
    {kIdcFwAllDownload, K::PushButton, "F/W ALL Download", {243, 104, 70, 20}, kEnabled, kShown, 0, 0},
    {kIdcTempDownload, K::PushButton, "TEMP Download(b)", {243, 134, 70, 20}, kDisabled, kShown, 0, 0},
    {kIdcFontDownload, K::PushButton, "FONT Download(8M)", {144, 67, 75, 20}, kEnabled, kShown, 0, 0},
    {kIdcFlash2Download, K::PushButton, "Flash Download(#2)", {144, 117, 75, 20}, kDisabled, kShown, 0, 0},
    {kNoId, K::StaticBitmap, "", {12, 8, 115, 62}, kEnabled, kShown, 0, kIdbLogo},
    {kNoId, K::StaticText, " Port        :", {12, 78, 40, 12}, kEnabled, kShown,
     kCsCenterVertically | kCsStaticEdge, 0},
    {kIdcBaudrateLabel, K::StaticText, " Baudrate :", {12, 98, 40, 12}, kEnabled, kShown,
     kCsCenterVertically | kCsStaticEdge, 0},
    {kIdcFileName, K::Edit, "", {12, 158, 207, 12}, kDisabled, kShown, kCsAutoHScroll | kCsOemConvert, 0},
    {kIdcLineSettings, K::Edit, "", {12, 140, 207, 12}, kDisabled, kShown,
     kCsAutoHScroll | kCsOemConvert, 0},
    {kNoId, K::GroupBox, "4M Flash ROM", {237, 1, 81, 165}, kEnabled, kShown, 0, 0},
    {kIdcPasswordLabel, K::StaticText, " P/W  :", {134, 8, 27, 12}, kDisabled, kShown,
     kCsCenterVertically | kCsStaticEdge, 0},
    {kIdcIpAddressLabel, K::StaticText, " IP Addr   :", {12, 118, 40, 12}, kEnabled, kShown,
     kCsCenterVertically | kCsStaticEdge, 0},
    {kIdcHanjaDownload, K::PushButton, "KOREAN HANJA", {144, 92, 74, 20}, kDisabled, kHidden, 0, 0},
}};

// About box, template 100.
constexpr std::array<ControlTemplate, 3> kAboutControls = {{
    {kNoId, K::StaticIcon, "", {13, 15, 20, 20}, kEnabled, kShown, 0, kIdrMainFrame},
    {kNoId, K::StaticText, "KIVO II  Version V1.70", {40, 16, 119, 8}, kEnabled, kShown, kCsNoPrefix, 0},
    {kIdOk, K::DefPushButton, "OK", {178, 7, 50, 14}, kEnabled, kShown, 0, 0},
}};

// Gulim, the Korean face the templates were laid out with. Linux systems
// rarely have it; the dialog framework chooses the substitute.
constexpr std::string_view kGulim = "\uAD74\uB9BC";

// The controls field is a span over kMainControls and not a copy, which works because that array
// lives as long as the program. Controls are placed within 327 by 179 units: the group box, for
// one, ends at 237 + 81 = 318 across and 1 + 165 = 166 down.
constexpr DialogTemplate kMainDialog = {
    kIddMainDialog,
    "KIVO II Ver 1.70",
    327,
    179,
    kDsPopup | kDsCaption | kDsSysMenu | kDsModalFrame | kDsVisible | kDsAppWindow,
    kGulim,
    9,
    kMainControls,
};

// Without kDsVisible, unlike the main window, so the template itself does not ask for the box to
// be shown.
constexpr DialogTemplate kAboutBox = {
    kIddAboutBox,
    "About KIVO",
    235,
    55,
    kDsPopup | kDsCaption | kDsSysMenu | kDsModalFrame,
    kGulim,
    9,
    kAboutControls,
};

}  // namespace

const DialogTemplate& MainDialogTemplate() { return kMainDialog; }

const DialogTemplate& AboutBoxTemplate() { return kAboutBox; }

const DialogTemplate* FindDialogTemplate(int id) {
    if (id == kIddMainDialog) return &kMainDialog;
    if (id == kIddAboutBox) return &kAboutBox;
    return nullptr;
}

const ControlTemplate* FindControl(const DialogTemplate& dialog, int id) {
    // Several controls share kNoId, so a search for it would return an arbitrary label or picture.
    if (id == kNoId) return nullptr;
    // Taken by reference: the address returned must be that of the array's element, not of a copy
    // that ends with the loop.
    for (const auto& control : dialog.controls) {
        if (control.id == id) return &control;
    }
    return nullptr;
}

const char* LoadStringResource(int id) {
    switch (id) {
        case kIdsAboutBox:
            return "&About KIVO(&A)...";
        default:
            return nullptr;
    }
}

const char* ImageFileName(int resource_id) {
    switch (resource_id) {
        case kIdrMainFrame:
            return "kivo.png";
        case kIdbLogo:
            return "logo.png";
        // Controls that are no pictures carry resource_id 0 and end here.
        default:
            return nullptr;
    }
}

int MulDiv(int value, int numerator, int denominator) {
    if (denominator == 0) return -1;
    // Two 32-bit factors cannot overflow a 64-bit product.
    const std::int64_t product = static_cast<std::int64_t>(value) * numerator;
    std::int64_t quotient = product / denominator;
    const std::int64_t remainder = product % denominator;
    // Round half away from zero: compare twice the remainder with the divisor,
    // both as magnitudes.
    const std::int64_t twice = (remainder < 0 ? -remainder : remainder) * 2;
    // Widened before the sign is turned, since the negative of INT_MIN does not fit an int.
    const std::int64_t divisor = denominator < 0 ? -static_cast<std::int64_t>(denominator) : denominator;
    // The sign comes from the operands, because the quotient may already be 0. For -1 * 1 / 2 the
    // quotient is 0 and the remainder -1; twice that as a magnitude is 2, which reaches the
    // divisor 2, so the result is -1.
    if (twice >= divisor) quotient += ((product < 0) != (denominator < 0)) ? -1 : 1;
    if (quotient < INT32_MIN || quotient > INT32_MAX) return -1;
    return static_cast<int>(quotient);
}

// With cx 6 and cy 13 the EXIT button {194, 25, 35, 35} becomes {291, 41, 53, 57}: 35 * 6 / 4 is
// 52.5 and rounds up.
PixelRect DialogUnitsToPixels(const DialogRect& rect, int cx, int cy) {
    return {MulDiv(rect.x, cx, 4), MulDiv(rect.y, cy, 8), MulDiv(rect.w, cx, 4), MulDiv(rect.h, cy, 8)};
}

std::vector<std::string> FaceNames(std::string_view face) {
    std::vector<std::string> names{std::string(face)};
    // These bytes are U+AD74 U+B9BC in UTF-8, the same characters as kGulim. The match therefore
    // needs narrow literals to be encoded as UTF-8.
    if (face == "\xEA\xB5\xB4\xEB\xA6\xBC") names.emplace_back("Gulim");
    return names;
}

}  // namespace kivo::res
