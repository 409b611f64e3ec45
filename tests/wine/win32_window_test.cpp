// The window on the Win32 framework, under wine on an X display: the
// template as the dialog manager reads it, the controls the system made
// from it, the title bar's menu, and a download to the printer simulator
// driven with the operator's keys and clicks (window_world.sh).
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "frontend/fixed_tables.h"
#include "frontend/framework/testing.h"
#include "frontend/framework/win32/native_ui.h"
#include "frontend/upload_dlg.h"
#include "platform/api.h"
#include "protocol/image_window.h"
#include "res/dialog_templates.h"
#include "tests/wine/system_tooltip.h"
#include "tests/wine/win32_world.h"

namespace kivo {
namespace {

namespace ft = ui::testing;

// The template's text from word `at` on, to its terminating zero.
std::u16string TemplateText(const std::vector<std::uint16_t>& words, std::size_t& at) {
    std::u16string text;
    while (at < words.size() && words[at] != 0) text += static_cast<char16_t>(words[at++]);
    ++at;
    return text;
}

constexpr std::uint32_t kWsPopup = 0x80000000u;
constexpr std::uint32_t kWsCaption = 0x00C00000u;
constexpr std::uint32_t kWsSysMenu = 0x00080000u;
constexpr std::uint32_t kWsVisible = 0x10000000u;
constexpr std::uint32_t kWsDisabled = 0x08000000u;
constexpr std::uint32_t kDsSetFont = 0x40u;
constexpr std::uint32_t kDsModalFrame = 0x80u;
constexpr std::uint32_t kWsExAppWindow = 0x00040000u;

TEST(Win32WindowTest, TheTemplateIsInTheDialogManagersOwnForm) {
    const res::DialogTemplate& tmpl = res::MainDialogTemplate();
    const std::vector<std::uint16_t> w = ui::native::BuildDialogTemplate(tmpl, true);
    const std::uint32_t style = w[0] | (static_cast<std::uint32_t>(w[1]) << 16);
    const std::uint32_t exStyle = w[2] | (static_cast<std::uint32_t>(w[3]) << 16);
    for (std::uint32_t bit : {kWsPopup, kWsCaption, kWsSysMenu, kWsVisible, kDsSetFont, kDsModalFrame}) {
        EXPECT_EQ(style & bit, bit) << std::hex << bit;
    }
    EXPECT_EQ(exStyle, kWsExAppWindow);
    EXPECT_EQ(w[4], tmpl.controls.size());
    EXPECT_EQ(w[7], 327);
    EXPECT_EQ(w[8], 179);
    EXPECT_EQ(w[9], 0);   // no menu
    EXPECT_EQ(w[10], 0);  // the dialog class
    std::size_t at = 11;
    EXPECT_EQ(TemplateText(w, at), u"KIVO II Ver 1.70");
    EXPECT_EQ(w[at++], 9);                      // points
    EXPECT_EQ(TemplateText(w, at), u"\uAD74\uB9BC");  // the face as the template names it

    // Each control: on a 4-byte boundary, its rectangle in dialog units, its
    // id, its class (the predefined ones by atom) and caption or picture.
    struct Expected {
        std::u16string cls;  // u"#0080" for the button atom, and so on
        bool disabled;
    };
    const std::vector<Expected> expected = {
        {u"#0080", false}, {u"#0080", false}, {u"#0081", true},  {u"#0085", false}, {u"#0085", false},
        {u"SysIPAddress32", false}, {u"#0080", false}, {u"#0080", false}, {u"#0080", true}, {u"#0080", false},
        {u"#0080", true},  {u"#0080", false}, {u"#0080", true},  {u"#0082", false}, {u"#0082", false},
        {u"#0082", false}, {u"#0081", true},  {u"#0081", true},  {u"#0080", false}, {u"#0082", true},
        {u"#0082", false}, {u"#0080", true},
    };
    ASSERT_EQ(expected.size(), tmpl.controls.size());
    for (std::size_t i = 0; i < tmpl.controls.size(); ++i) {
        SCOPED_TRACE("control " + std::to_string(i));
        const res::ControlTemplate& c = tmpl.controls[i];
        if (at % 2 != 0) ++at;
        const std::uint32_t itemStyle = w[at] | (static_cast<std::uint32_t>(w[at + 1]) << 16);
        EXPECT_EQ((itemStyle & kWsVisible) != 0, c.visible);
        EXPECT_EQ((itemStyle & kWsDisabled) != 0, expected[i].disabled);
        EXPECT_EQ(static_cast<std::int16_t>(w[at + 4]), c.rect.x);
        EXPECT_EQ(static_cast<std::int16_t>(w[at + 5]), c.rect.y);
        EXPECT_EQ(static_cast<std::int16_t>(w[at + 6]), c.rect.w);
        EXPECT_EQ(static_cast<std::int16_t>(w[at + 7]), c.rect.h);
        EXPECT_EQ(static_cast<std::int16_t>(w[at + 8]), c.id);
        at += 9;
        std::u16string cls;
        if (w[at] == 0xFFFF) {
            const char16_t hex[] = u"0123456789ABCDEF";
            cls = u"#";
            for (int shift = 12; shift >= 0; shift -= 4) cls += hex[(w[at + 1] >> shift) & 0xF];
            at += 2;
        } else {
            cls = TemplateText(w, at);
        }
        EXPECT_EQ(cls, expected[i].cls);
        if (w[at] == 0xFFFF) {
            EXPECT_EQ(w[at + 1], c.resource_id);  // the picture's resource
            at += 2;
        } else {
            TemplateText(w, at);
        }
        EXPECT_EQ(w[at++], 0);  // no creation data
    }
    EXPECT_EQ(at, w.size());
}

TEST(Win32WindowTest, TheControlsAreTheSystemsOwn) {
    ft::UiScript script;
    CUploadDlg dlg;
    ASSERT_TRUE(dlg.Create());
    const std::vector<std::string> expected = {
        "Button", "Button", "Edit",   "ComboBox", "ComboBox", "SysIPAddress32", "Button", "Button",
        "Button", "Button", "Button", "Button",   "Button",   "Static",         "Static", "Static",
        "Edit",   "Edit",   "Button", "Static",   "Static",   "Button",
    };
    std::vector<std::string> classes;
    for (ui::native::Hwnd control : ui::native::ChildControls(dlg.GetSafeWidget())) classes.push_back(ui::native::ClassName(control));
    EXPECT_EQ(classes, expected);
    // The dialog manager measured the units from the font it made for the
    // template's face (or the system's stand-in for it).
    int cx = 0;
    int cy = 0;
    dlg.GetDialogBaseUnits(cx, cy);
    EXPECT_GT(cx, 3);
    EXPECT_GT(cy, 8);
    EXPECT_FALSE(dlg.GetFontFamily().empty());
}

// The disabled buttons' tooltips as the system's tooltip control holds them:
// a tool on the dialog over each control's rectangle (the dialog has the
// mouse over a disabled control), and shown there when the pointer rests.
TEST(Win32WindowTest, ADisabledButtonsTooltipIsTheSystemsOwn) {
    ft::UiScript script;
    CUploadDlg dlg;
    ASSERT_TRUE(dlg.Create());
    ASSERT_TRUE(ft::ShowActive(dlg));
    EXPECT_FALSE(dlg.m_btnFw3Download.IsWindowEnabled());
    EXPECT_EQ(test::RegisteredToolTip(dlg.GetSafeWidget(), res::kIdcFw3Download), "Enabled by the service access code");
    EXPECT_EQ(test::RegisteredToolTip(dlg.GetSafeWidget(), res::kIdcTempDownload), "Enabled by the service access code");
    EXPECT_EQ(test::RegisteredToolTip(dlg.GetSafeWidget(), res::kIdcFw1Download), "");
    EXPECT_EQ(test::ShownToolTip(dlg.GetSafeWidget(), res::kIdcTempDownload, 5000), "Enabled by the service access code");
}

TEST(Win32WindowTest, TheAboutItemFollowsTheSystemsOwnItems) {
    ft::UiScript script;
    CUploadDlg dlg;
    ASSERT_TRUE(dlg.Create());
    const std::vector<ft::MenuEntry> entries = ft::ContextMenuEntries(dlg);
    // The system's items (Move, Close, ...) stay; the separator and the
    // About item come after them.
    ASSERT_GE(entries.size(), 4u);
    bool close = false;
    for (const ft::MenuEntry& entry : entries) close = close || entry.text.find("Close") != std::string::npos;
    EXPECT_TRUE(close);
    EXPECT_TRUE(entries[entries.size() - 2].separator);
    EXPECT_EQ(entries.back().text, "&About KIVO(&A)...");
}

// The system's address control as the operator types into it: a dot or a
// third digit moves on, blank fields count as 0, and Backspace at the start
// of a field deletes the last digit of the field before.
TEST(Win32WindowTest, TheAddressTypesAsTheSystemsControl) {
    ft::UiScript script;
    CUploadDlg dlg;
    ASSERT_TRUE(dlg.Create());
    ASSERT_TRUE(ft::ShowActive(dlg));
    ft::SelectItem(dlg, res::kIdcPort, kPortIndexNetwork);
    ASSERT_TRUE(ft::TabTo(dlg, res::kIdcIpAddress));
    const struct {
        const char* typed;
        int filled;
        ui::DWORD address;
        const char* text;
    } cases[] = {
        {"192.168.1.", 3, 0xC0A80100u, "192.168.1."},
        {"{BS}", 2, 0xC0A80000u, "192.168.."},   // the third field's digit, from the fourth
        {"{BS}", 2, 0xC0100000u, "192.16.."},    // and the second's last, from the empty third
        {"{BS}7.255.3", 4, 0xC011FF03u, "192.17.255.3"},  // within a field, as in any edit
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        ft::TypeKeys(dlg, c.typed);
        ui::DWORD address = 0;
        EXPECT_EQ(dlg.m_ipAddress.GetAddress(address), c.filled);
        EXPECT_EQ(address, c.address);
        EXPECT_EQ(dlg.m_ipAddress.GetWindowText(), c.text);
    }
}

// A click on the address control beside its fields (its border, a dot)
// leaves the caret where it was: the system's control selects nothing, so
// Backspace edits only there, by the system's rule (at a field's start it
// deletes the last digit of the field before).
TEST(Win32WindowTest, AClickBesideTheAddressFieldsSelectsNothing) {
    for (const int at : {0, 50, 100}) {
        SCOPED_TRACE(at);
        ft::UiScript script;
        CUploadDlg dlg;
        ASSERT_TRUE(dlg.Create());
        ASSERT_TRUE(ft::ShowActive(dlg));
        ft::SelectItem(dlg, res::kIdcPort, kPortIndexNetwork);
        ASSERT_TRUE(ft::TabTo(dlg, res::kIdcIpAddress));
        ft::TypeKeys(dlg, "127.0.0.1");
        ft::MouseClickAt(dlg, res::kIdcIpAddress, at);
        ft::TypeKeys(dlg, "{BS}");
        EXPECT_EQ(dlg.m_ipAddress.GetWindowText(), "127.0.0.");
        ft::TypeKeys(dlg, "{BS}");
        EXPECT_EQ(dlg.m_ipAddress.GetWindowText(), "127.0..");
        EXPECT_TRUE(script.message_boxes.empty());
        dlg.DestroyWindow();
    }
}

// Firmware downloads as the operator makes them: the file chosen, TCPIP
// picked in the list with the keyboard, an address typed into the system's
// address control, F/W1 Download clicked and confirmed; the printer at that
// address, and no other, stores the frame while the progress window shows
// the upload. Every field of the addresses but a few has three digits,
// which a field too narrow for the dialog's font would drop.
TEST(Win32WindowTest, FirmwareOverTheNetworkToThePrinterAtTheTypedAddress) {
    const std::vector<std::uint8_t> image = test::Pattern(protocol::kImageSize);
    const std::string file = test::WriteTempFile("kivo-window-image.BIN", image);
    Settings settings;
    settings.answer_mask = test::WorldAnswerMask();
    settings.log_path = test::WriteTempFile("kivo-window-log.txt", {});
    // The program starts the sockets support, as the application object does.
    ASSERT_EQ(win::WSAStartup(win::MAKEWORD(1, 1)), 0);
    const std::size_t offset = protocol::ImageWindowOffset(kKindFw1, FrameLink::Network);
    const std::size_t length = protocol::FixedPayloadLength(kKindFw1);
    const std::vector<std::uint8_t> window(image.begin() + static_cast<long>(offset),
                                           image.begin() + static_cast<long>(offset + length));
    // The addresses the simulator listens on (window_world.sh).
    std::istringstream listening(test::WorldSetting("KIVO_TEST_ADDRESSES"));
    std::vector<std::string> reached;
    for (std::string address; listening >> address;) {
        SCOPED_TRACE(address);
        ft::UiScript script;
        CUploadDlg dlg(settings);
        ASSERT_TRUE(dlg.Create());
        ASSERT_TRUE(ft::ShowActive(dlg));
        script.file_dialog_answers.push_back({ui::IDOK, file});
        ft::MouseClick(dlg, res::kIdcFileOpen);
        ASSERT_EQ(dlg.ChosenPath(), file);
        ft::SelectItem(dlg, res::kIdcPort, kPortIndexNetwork);
        ASSERT_TRUE(ft::TabTo(dlg, res::kIdcIpAddress));
        ft::TypeKeys(dlg, address);
        EXPECT_EQ(dlg.m_ipAddress.GetWindowText(), address);
        EXPECT_TRUE(dlg.m_ipAddress.IsShownWhole());
        EXPECT_EQ(ft::ClippedCaptions(dlg), std::vector<std::string>{}) << dlg.GetFontFamily();

        script.message_box_answers = {ui::IDYES, ui::IDOK};
        ft::MouseClick(dlg, res::kIdcFw1Download);

        ASSERT_EQ(script.message_boxes.size(), 2u);
        EXPECT_EQ(script.message_boxes[0].text, kMsgFirmwareConfirm);
        EXPECT_EQ(script.message_boxes[0].detail, "File: " + file + "\nDownload: F/W1 Download\nTo: the printer at " +
                                                      address + ", TCP port 9100");
        EXPECT_EQ(script.message_boxes[1].text, kMsgFirmwareDone) << script.message_boxes[1].detail;
        EXPECT_EQ(script.message_boxes[1].detail, "Its line is in the download log " + settings.log_path + ".");
        EXPECT_FALSE(script.message_boxes[1].progress_open);
        EXPECT_EQ(script.message_boxes[1].wait_cursor_depth, 0);
        ASSERT_EQ(script.progress_windows.size(), 1u);
        EXPECT_TRUE(script.progress_windows[0].closed);
        EXPECT_EQ(script.progress_windows[0].last_done, script.progress_windows[0].last_total);
        EXPECT_EQ(PortNameText(), address);
        reached.push_back(address);
        EXPECT_EQ(test::StoredAddresses(), reached);
    }
    ASSERT_FALSE(reached.empty()) << "the simulator listens on no address";
    EXPECT_EQ(test::StoredPayload(kKindFw1), window);
}

}  // namespace
}  // namespace kivo
