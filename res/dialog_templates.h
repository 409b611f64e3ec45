// The window's resources held as data: the dialog templates of the main window
// and the About box, the string table, and the ids of the icon and the logo
// bitmap. The dialog framework builds its windows from these templates; the
// coordinates are dialog units, turned into pixels with DialogUnitsToPixels.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kivo::res {

// ---- Resource ids ----------------------------------------------------------
inline constexpr int kIddAboutBox = 100;   // About box template
inline constexpr int kIdsAboutBox = 101;   // string: the system menu's About item
inline constexpr int kIddMainDialog = 102; // main window template
inline constexpr int kIdrMainFrame = 128;  // application icon
inline constexpr int kIdbLogo = 132;       // "Program Download" logo bitmap

// ---- Control ids -----------------------------------------------------------
inline constexpr int kNoId = -1;  // unnamed statics (icon, picture, labels, group box)
inline constexpr int kIdOk = 1;   // EXIT on the main window, OK in the About box

inline constexpr int kIdcFileOpen = 1000;          // "FILE_OPEN"
inline constexpr int kIdcFw1Download = 1001;       // "F/W1 Download"
inline constexpr int kIdcPort = 1002;              // port list
inline constexpr int kIdcSpeed = 1003;             // speed list
inline constexpr int kIdcFw2Download = 1004;       // "F/W2 Download"
inline constexpr int kIdcFw3Download = 1005;       // "F/W3 Download(b)"
inline constexpr int kIdcFwAllDownload = 1006;     // "F/W ALL Download"
inline constexpr int kIdcTempDownload = 1007;      // "TEMP Download(b)"
inline constexpr int kIdcFileName = 1008;          // chosen file's name (read-only edit)
inline constexpr int kIdcLineSettings = 1009;      // line settings text (read-only edit)
inline constexpr int kIdcBaudrateLabel = 1010;     // " Baudrate :"
inline constexpr int kIdcFontDownload = 1011;      // "FONT Download(8M)"
inline constexpr int kIdcPassword = 1012;          // service access code edit
inline constexpr int kIdcPasswordLabel = 1013;     // " P/W  :"
inline constexpr int kIdcIpAddress = 1014;         // printer's IPv4 address
inline constexpr int kIdcIpAddressLabel = 1015;    // " IP Addr   :"
inline constexpr int kIdcFlash2Download = 1016;    // "Flash Download(#2)"
inline constexpr int kIdcHanjaDownload = 1017;     // "KOREAN HANJA"

// ---- Dialog templates ------------------------------------------------------
// Window styles of a dialog; AppWindow is the extended style that puts the
// window on the task bar.
enum DialogStyle : std::uint32_t {
    kDsPopup = 1u << 0,
    kDsCaption = 1u << 1,
    kDsSysMenu = 1u << 2,
    kDsModalFrame = 1u << 3,
    kDsVisible = 1u << 4,
    kDsAppWindow = 1u << 5,
};

enum class ControlKind {
    PushButton,
    DefPushButton,  // the default button (Enter presses it)
    Edit,           // single-line edit
    DropDownList,   // combo box that only lists, no typing
    IpAddress,      // four-field IPv4 address control
    StaticText,
    StaticBitmap,   // picture from a bitmap resource
    StaticIcon,     // picture from an icon resource
    GroupBox,
};

enum ControlStyle : std::uint32_t {
    kCsUpperCase = 1u << 0,         // edit: typed letters become capitals
    kCsAutoHScroll = 1u << 1,       // edit: scrolls sideways while typing
    kCsOemConvert = 1u << 2,        // edit: text passes through the OEM code page
    kCsVScroll = 1u << 3,           // list: vertical scroll bar
    kCsStaticEdge = 1u << 4,        // thin sunken edge
    kCsClientEdge = 1u << 5,        // deep sunken edge
    kCsCenterVertically = 1u << 6,  // static text: centred between top and bottom
    kCsNoPrefix = 1u << 7,          // static text: '&' is shown, not a mnemonic
    kCsUnsorted = 1u << 8,          // list: items stay in the order they were added
};

// A rectangle in dialog units: x, y of the top left corner, width, height.
struct DialogRect {
    int x = 0;
    int y = 0;
    int w = 0;
    int h = 0;
    friend constexpr bool operator==(const DialogRect&, const DialogRect&) = default;
};

struct ControlTemplate {
    int id = kNoId;
    ControlKind kind = ControlKind::StaticText;
    std::string_view caption;  // UTF-8; empty for lists, the IP control and pictures
    DialogRect rect;
    bool enabled = true;
    bool visible = true;
    std::uint32_t styles = 0;  // ControlStyle bits
    int resource_id = 0;       // bitmap or icon of a picture, else 0
};

struct DialogTemplate {
    int id = 0;
    std::string_view title;  // UTF-8
    int width = 0;           // dialog units
    int height = 0;
    std::uint32_t styles = 0;    // DialogStyle bits
    std::string_view font_face;  // UTF-8, as written in the template
    int font_point_size = 0;
    std::span<const ControlTemplate> controls;  // in template (tab and creation) order
};

const DialogTemplate& MainDialogTemplate();
const DialogTemplate& AboutBoxTemplate();

// The template with the given id, or nullptr.
const DialogTemplate* FindDialogTemplate(int id);

// The first control of the template with the given id, or nullptr (never a
// control without an id).
const ControlTemplate* FindControl(const DialogTemplate& dialog, int id);

// ---- String table ----------------------------------------------------------
// The string with the given id (UTF-8), or nullptr.
const char* LoadStringResource(int id);

// ---- Images ----------------------------------------------------------------
// File name, inside res/, of the image of an icon or bitmap id, or nullptr.
const char* ImageFileName(int resource_id);

// ---- Dialog units ----------------------------------------------------------
struct PixelRect {
    int x = 0;
    int y = 0;
    int w = 0;
    int h = 0;
    friend constexpr bool operator==(const PixelRect&, const PixelRect&) = default;
};

// value * numerator / denominator, multiplied in 64 bits first and rounded to
// the nearest integer, halves away from zero (the rounding of Windows' MulDiv).
// A zero denominator, or a result outside int, gives -1, as MulDiv does.
int MulDiv(int value, int numerator, int denominator);

// Dialog units to pixels for a font whose average character width is cx and
// whose height is cy pixels: horizontal values times cx / 4, vertical values
// times cy / 8, each of x, y, w and h on its own, as the dialog manager
// places controls.
PixelRect DialogUnitsToPixels(const DialogRect& rect, int cx, int cy);

// The names a template's face goes by: as written, and its Latin name where
// it has one ("굴림" is also "Gulim"). A dialog drawn in any other face has
// a stand-in, whose widths the layout was not made for.
std::vector<std::string> FaceNames(std::string_view face);

}  // namespace kivo::res
