// The printer's address as the operator types it: keys into the address
// control of the shown window (TCPIP chosen from the port list by keyboard),
// a mouse click on F/W1 Download, Yes to the confirmation; then the address
// the network saw, or the boxes that refused it.
#include <gtest/gtest.h>

#include <cctype>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "frontend/fixed_tables.h"
#include "frontend/framework/testing.h"
#include "frontend/upload_dlg.h"
#include "res/dialog_templates.h"
#include "tests/fake/fake_backend.h"
#include "tests/fake/fake_printer.h"
#include "tests/support/temp_dir.h"

namespace kivo {
namespace {

namespace ft = ui::testing;
using Bytes = std::vector<std::uint8_t>;

const AnswerMask kMask = {0x27, 0x18, 0x28, 0x18, 0x28};  // these tests' own

std::string OutOfRange(const std::string& value) {
    return value + " is not a valid entry. Please specify a value between 0 and 255.";
}

std::string Incomplete(const std::string& typed) {
    return "The printer's address \"" + typed + "\" is not complete: all four fields of the address are needed.";
}

// One operator's typing into the address control, and what comes of it.
struct TypedCase {
    const char* name;
    std::string keys;                  // typed once the focus is in the address control
    std::string clipboard;             // put on the clipboard first, when not empty
    bool menu_paste = false;           // then chosen from the field's context menu
    std::vector<std::string> warnings;  // boxes shown while typing
    int focus_after = res::kIdcIpAddress;
    std::optional<std::string> uploaded_to;  // the address the network saw; none: refused
    std::string refused_text;                // the download command's warning then
};

// Test names print the case's name rather than its bytes.
void PrintTo(const TypedCase& c, std::ostream* os) { *os << c.name << ": " << c.keys; }

const std::vector<TypedCase>& Cases() {
    static const std::vector<TypedCase> cases = {
        {"dots", "127.0.0.61", "", false, {}, res::kIdcIpAddress, "127.0.0.61", ""},
        {"dots after short fields", "192.168.1.50", "", false, {}, res::kIdcIpAddress, "192.168.1.50", ""},
        {"one digit each", "10.1.2.3", "", false, {}, res::kIdcIpAddress, "10.1.2.3", ""},
        // A third digit moves on: 192|168|105|0.
        {"digits only", "1921681050", "", false, {}, res::kIdcIpAddress, "192.168.105.0", ""},
        // A dot after a full field (which moved on already) is not another field.
        {"full fields and dots", "19216810.50", "", false, {}, res::kIdcIpAddress, "192.168.10.50", ""},
        {"a dot in an empty field waits", "10..1.2.3", "", false, {}, res::kIdcIpAddress, "10.1.2.3", ""},
        {"space moves on", "10 1 2 3", "", false, {}, res::kIdcIpAddress, "10.1.2.3", ""},
        {"tab after the address leaves the control", "10.0.0.7{TAB}", "", false, {}, res::kIdcFw1Download,
         "10.0.0.7", ""},
        {"tab after a dot leaves the control", "10.{TAB}", "", false, {}, res::kIdcFw1Download, std::nullopt,
         Incomplete("10...")},
        // The third digit moved on to the second field; Tab still leaves,
        // and the digits then go to the button, not to a field.
        {"tab after three digits leaves the control", "192{TAB}168", "", false, {}, res::kIdcFw1Download,
         std::nullopt, Incomplete("192...")},
        {"shift tab leaves backwards", "10.1.2.3+{TAB}", "", false, {}, res::kIdcPort, "10.1.2.3", ""},
        {"backspace goes back across fields", "10.1.2.9{BS}{BS}{BS}3.4", "", false, {}, res::kIdcIpAddress,
         "10.1.3.4", ""},
        {"backspace back into a full field", "192.168.{BS}{BS}{BS}{BS}10.1.2", "", false, {},
         res::kIdcIpAddress, "192.10.1.2", ""},
        {"left goes back to the previous field", "10.1.2.3{LEFT}{LEFT}{BS}4", "", false, {},
         res::kIdcIpAddress, "10.1.4.3", ""},
        {"right at the end goes on", "10.1.2{LEFT}{RIGHT}{RIGHT}9", "", false, {}, res::kIdcIpAddress,
         "10.1.2.9", ""},
        {"right goes on with the next field selected", "1.2.3.4{LEFT}{LEFT}{LEFT}{LEFT}{LEFT}{LEFT}{RIGHT}7", "",
         false, {}, res::kIdcIpAddress, "1.7.3.4", ""},
        {"ctrl+v pastes an address", "^v", "172.16.5.4", false, {}, res::kIdcIpAddress, "172.16.5.4", ""},
        {"ctrl+v over an old address", "10.9.9.9^v", " 172.16.5.4\n", false, {}, res::kIdcIpAddress,
         "172.16.5.4", ""},
        {"the context menu pastes an address", "", "172.16.5.4", true, {}, res::kIdcIpAddress, "172.16.5.4", ""},
        {"pasted text that is no address is not taken", "^v10.0.0.2", "printer-7", false, {},
         res::kIdcIpAddress, "10.0.0.2", ""},
        {"above 255 is refused with 255", "256{END}.1.2.3", "", false, {OutOfRange("256")}, res::kIdcIpAddress,
         "255.1.2.3", ""},
        {"above 255 in the last field", "10.0.0.300", "", false, {OutOfRange("300")}, res::kIdcIpAddress,
         "10.0.0.255", ""},
        {"a pasted field above 255", "^v", "10.0.999.1", false, {OutOfRange("999")}, res::kIdcIpAddress,
         "10.0.255.1", ""},
        {"letters and signs are not taken", "1a0.b0.-0.1x", "", false, {}, res::kIdcIpAddress, "10.0.0.1", ""},
        {"blank last field", "192.168.1.", "", false, {}, res::kIdcIpAddress, std::nullopt,
         Incomplete("192.168.1.")},
        {"blank middle fields", "192.168.{RIGHT}{RIGHT}7", "", false, {}, res::kIdcIpAddress, std::nullopt,
         Incomplete("192.168..7")},
        {"nothing typed", "", "", false, {}, res::kIdcIpAddress, std::nullopt, Incomplete("...")},
    };
    return cases;
}

Bytes Pattern(std::size_t n) {
    Bytes b(n);
    for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<std::uint8_t>(i * 13 + 5);
    return b;
}

class TypedAddressTest : public ::testing::TestWithParam<TypedCase> {};

TEST_P(TypedAddressTest, ReachesTheNetworkOrIsRefused) {
    const TypedCase& c = GetParam();
    test::FakeBackend fake;
    win::ScopedBackend scope{fake};
    sim::PrinterBehaviour behaviour;
    behaviour.answer_mask = kMask;
    test::FakePrinter printer(behaviour, sim::SimLink::Network);
    printer.AttachTo(fake.socket_template);
    fake.AddFile("/fw/image.bin", Pattern(2 * 1024 * 1024));
    test::TempDir dir;
    Settings settings;
    settings.answer_mask = kMask;
    settings.log_path = dir.File("log/FW_LOG.TXT");
    ft::UiScript script;
    CUploadDlg dlg(settings);
    ASSERT_TRUE(dlg.Create());
    ASSERT_TRUE(ft::ShowActive(dlg));

    // The file, then TCPIP from the port list by keyboard, then into the
    // address control.
    script.file_dialog_answers.push_back({ui::IDOK, "/fw/image.bin"});
    ft::MouseClick(dlg, res::kIdcFileOpen);
    ASSERT_EQ(dlg.ChosenPath(), "/fw/image.bin");
    ASSERT_TRUE(ft::TabTo(dlg, res::kIdcPort));
    ft::TypeKeys(dlg, "T");
    ASSERT_EQ(dlg.m_cboPort.GetCurSel(), kPortIndexNetwork);
    ASSERT_TRUE(dlg.m_ipAddress.IsWindowEnabled());
    ft::TypeKeys(dlg, "{TAB}");
    ASSERT_EQ(ft::FocusedControl(dlg), res::kIdcIpAddress);

    if (!c.clipboard.empty()) ft::SetClipboardText(c.clipboard);
    ft::TypeKeys(dlg, c.keys);
    if (c.menu_paste) {
        EXPECT_TRUE(ft::ChooseFocusMenuEntry(dlg, "Paste"));
    }
    EXPECT_EQ(ft::FocusedControl(dlg), c.focus_after);
    std::vector<std::string> warnings;
    for (const ft::MessageBoxRecord& box : script.message_boxes) {
        EXPECT_EQ(box.style, ui::MB_ICONEXCLAMATION);
        warnings.push_back(box.text);
    }
    EXPECT_EQ(warnings, c.warnings);

    script.message_boxes.clear();
    script.message_box_answers.push_back(ui::IDYES);
    ft::MouseClick(dlg, res::kIdcFw1Download);
    if (c.uploaded_to.has_value()) {
        ASSERT_EQ(fake.sockets().size(), 1u);
        EXPECT_EQ(fake.sockets()[0].address, *c.uploaded_to);
        EXPECT_EQ(printer.frames().size(), 1u);
        ASSERT_EQ(script.message_boxes.size(), 2u);
        EXPECT_EQ(script.message_boxes[0].text, kMsgFirmwareConfirm);
        EXPECT_EQ(script.message_boxes[1].text, kMsgFirmwareDone);
    } else {
        // Refused before the confirmation: nothing goes out.
        EXPECT_TRUE(fake.sockets().empty());
        EXPECT_TRUE(printer.frames().empty());
        ASSERT_EQ(script.message_boxes.size(), 1u);
        EXPECT_EQ(script.message_boxes[0].text, c.refused_text);
        EXPECT_EQ(script.message_boxes[0].caption, kMsgPortErrorTitle);
        EXPECT_EQ(script.message_boxes[0].style, ui::MB_ICONEXCLAMATION);
        EXPECT_EQ(script.wait_cursor_begins, 0);
    }
}

std::string CaseName(const ::testing::TestParamInfo<TypedCase>& info) {
    std::string name;
    for (const char ch : std::string(info.param.name)) name += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
    return name;
}

INSTANTIATE_TEST_SUITE_P(Typed, TypedAddressTest, ::testing::ValuesIn(Cases()), CaseName);

// A click into a field of an address already typed, then keys: Backspace
// at a field's start goes to the end of the field before and edits there,
// and nothing else of the address changes.
struct ClickedCase {
    const char* name;
    std::string typed;   // typed first, from the control's first field
    int click_percent;   // where the click lands, in percent of the control's width
    std::string keys;    // typed after the click
    std::string shown;   // what the control shows then
};

void PrintTo(const ClickedCase& c, std::ostream* os) { *os << c.name << ": " << c.keys; }

class ClickedAddressTest : public ::testing::TestWithParam<ClickedCase> {};

TEST_P(ClickedAddressTest, BackspaceEditsOnlyWhereTheCaretIs) {
    const ClickedCase& c = GetParam();
    test::FakeBackend fake;
    win::ScopedBackend scope{fake};
    Settings settings;
    settings.answer_mask = kMask;
    ft::UiScript script;
    CUploadDlg dlg(settings);
    ASSERT_TRUE(dlg.Create());
    ASSERT_TRUE(ft::ShowActive(dlg));
    ASSERT_TRUE(ft::TabTo(dlg, res::kIdcPort));
    ft::TypeKeys(dlg, "T{TAB}" + c.typed);
    ASSERT_EQ(ft::ShownText(dlg, res::kIdcIpAddress), c.typed);

    ft::MouseClickAt(dlg, res::kIdcIpAddress, c.click_percent);
    EXPECT_EQ(ft::FocusedControl(dlg), res::kIdcIpAddress);
    ft::TypeKeys(dlg, c.keys);
    EXPECT_EQ(ft::ShownText(dlg, res::kIdcIpAddress), c.shown);
    EXPECT_TRUE(script.message_boxes.empty());
}

std::string ClickedName(const ::testing::TestParamInfo<ClickedCase>& info) {
    std::string name;
    for (const char ch : std::string(info.param.name)) name += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
    return name;
}

INSTANTIATE_TEST_SUITE_P(
    Clicked, ClickedAddressTest,
    ::testing::ValuesIn(std::vector<ClickedCase>{
        // The last field spans the control's last quarter.
        {"end of the last field, two backspaces", "127.0.0.1", 97, "{BS}{BS}", "127.0.0."},
        {"end of the last field, three backspaces", "127.0.0.1", 97, "{BS}{BS}{BS}", "127.0.."},
        {"just before the last field, two backspaces", "127.0.0.1", 77, "{BS}{BS}", "127.0..1"},
        {"end of the last field, backspace and a digit", "127.0.0.1", 97, "{BS}5", "127.0.0.5"},
        {"start of the third field", "10.20.30.40", 52, "{BS}{BS}7", "10.27.30.40"},
        {"the first field emptied", "192.168.1.2", 20, "{END}{BS}{BS}{BS}{BS}", ".168.1.2"},
        // A click on the border goes into the nearest field, at its near
        // side, and selects nothing (it used to select the first field,
        // which the Backspace then deleted).
        {"the right border", "127.0.0.1", 100, "{BS}{BS}", "127.0.0."},
        {"the right border, a digit", "127.0.0.1", 100, "5", "127.0.0.15"},
        {"the left border", "10.20.30.40", 0, "{BS}2", "210.20.30.40"},
    }),
    ClickedName);

// The same check guards the font downloads, and every other port is left
// alone by it.
TEST(IncompleteAddress, RefusesTheFontDownloadsAndOnlyOnTcpip) {
    test::FakeBackend fake;
    win::ScopedBackend scope{fake};
    fake.AddFile("/fw/font.fnt", Pattern(1000));
    test::TempDir dir;
    Settings settings;
    settings.answer_mask = kMask;
    settings.log_path = dir.File("log/FW_LOG.TXT");
    ft::UiScript script;
    CUploadDlg dlg(settings);
    ASSERT_TRUE(dlg.Create());
    ASSERT_TRUE(ft::ShowActive(dlg));
    script.file_dialog_answers.push_back({ui::IDOK, "/fw/font.fnt"});
    ft::MouseClick(dlg, res::kIdcFileOpen);
    ASSERT_TRUE(ft::TabTo(dlg, res::kIdcPort));
    ft::TypeKeys(dlg, "T{TAB}10.0.1");
    ft::MouseClick(dlg, res::kIdcFontDownload);
    ASSERT_EQ(script.message_boxes.size(), 1u);
    EXPECT_EQ(script.message_boxes[0].text, Incomplete("10.0.1."));
    EXPECT_EQ(script.message_boxes[0].caption, kMsgPortErrorTitle);

    // USB: the address is not asked for (the confirmation comes, answered No).
    script.message_boxes.clear();
    ASSERT_TRUE(ft::TabTo(dlg, res::kIdcPort));
    ft::TypeKeys(dlg, "{UP}");
    ASSERT_EQ(dlg.m_cboPort.GetCurSel(), kPortIndexUsb);
    ft::MouseClick(dlg, res::kIdcFontDownload);
    ASSERT_EQ(script.message_boxes.size(), 1u);
    EXPECT_EQ(script.message_boxes[0].text, kMsgFontConfirm);
    EXPECT_TRUE(fake.sockets().empty());
}

}  // namespace
}  // namespace kivo
