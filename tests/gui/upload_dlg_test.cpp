// The main window and the About box, offscreen, with scripted boxes.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "frontend/about_dlg.h"
#include "frontend/fixed_tables.h"
#include "frontend/framework/testing.h"
#include "frontend/upload_dlg.h"
#include "res/dialog_templates.h"

namespace kivo {
namespace {

namespace ft = ui::testing;
using res::ControlKind;

constexpr char kLineSettings[] = "Data Length=8, Stop bit=1, Parity=None, Handshake=DTR/DSR";

// Gives each test its own script and a window that is created but not shown. Tests that need the
// focus, the mouse or a tooltip under the pointer call ShowActive themselves.
class UploadDlgTest : public ::testing::Test {
protected:
    // A fatal failure in SetUp makes the test framework skip the test's body, so no test works on
    // a window that was not created.
    void SetUp() override { ASSERT_TRUE(dlg.Create()); }
    // The id must belong to a control of the window, since the result of GetDlgItem is used at
    // once; the same goes for the two helpers below.
    bool Enabled(int id) { return dlg.GetDlgItem(id)->IsWindowEnabled() != ui::FALSE; }
    bool Visible(int id) { return dlg.GetDlgItem(id)->IsWindowVisible() != ui::FALSE; }
    // Returns the whole text even where the field draws it shortened; ft::ShownText gives what is
    // drawn.
    std::string Text(int id) { return dlg.GetDlgItem(id)->GetWindowText(); }

    // Declared before dlg, so the script is in place before the window is built and still there
    // while it is destroyed.
    ft::UiScript script;
    CUploadDlg dlg;
};

TEST_F(UploadDlgTest, InitialState) {
    EXPECT_EQ(dlg.m_cboPort.GetCurSel(), 0);
    EXPECT_EQ(dlg.m_cboSpeed.GetCurSel(), 3);
    ui::CString text;
    dlg.m_cboPort.GetLBText(0, text);
    EXPECT_EQ(text, "LPT1");
    dlg.m_cboSpeed.GetLBText(3, text);
    EXPECT_EQ(text, "38400");
    // Fatal, as are the speed list's count below, because the loops read a fixed number of items
    // and must not run past a shorter list.
    ASSERT_EQ(dlg.m_cboPort.GetCount(), 15);
    ASSERT_EQ(dlg.m_cboSpeed.GetCount(), 6);
    for (int i = 0; i < 15; ++i) {
        dlg.m_cboPort.GetLBText(i, text);
        EXPECT_EQ(text, kPortTexts[static_cast<std::size_t>(i)]);
    }
    for (int i = 0; i < 6; ++i) {
        dlg.m_cboSpeed.GetLBText(i, text);
        EXPECT_EQ(text, kSpeedTexts[static_cast<std::size_t>(i)]);
    }
    // The window opens on LPT1, which uses neither a speed nor an address, so both fields are
    // disabled together with their labels.
    EXPECT_FALSE(Enabled(res::kIdcSpeed));
    EXPECT_FALSE(Enabled(res::kIdcBaudrateLabel));
    EXPECT_FALSE(Enabled(res::kIdcIpAddress));
    EXPECT_FALSE(Enabled(res::kIdcIpAddressLabel));
    EXPECT_FALSE(Enabled(res::kIdcFw3Download));
    EXPECT_FALSE(Enabled(res::kIdcTempDownload));
    EXPECT_FALSE(Enabled(res::kIdcFlash2Download));
    EXPECT_TRUE(Enabled(res::kIdcFw1Download));
    EXPECT_TRUE(Enabled(res::kIdcFileOpen));
    // This button is hidden, whereas the unavailable ones above are only disabled and stay in
    // sight.
    EXPECT_FALSE(Visible(res::kIdcHanjaDownload));
    EXPECT_TRUE(Visible(res::kIdcFw1Download));
    EXPECT_EQ(Text(res::kIdcFileName), "File name");
    EXPECT_EQ(Text(res::kIdcLineSettings), kLineSettings);
    EXPECT_EQ(Text(res::kIdcPassword), "");
    EXPECT_FALSE(Enabled(res::kIdcPassword));
    EXPECT_EQ(ft::WindowTitle(dlg), "KIVO II Ver 1.70");
    EXPECT_TRUE(ft::HasWindowIcon(dlg));
    EXPECT_TRUE(ft::IsDefaultButton(dlg, res::kIdOk));
    EXPECT_TRUE(script.message_boxes.empty());
}

// The template gives sizes in dialog units, whose size in pixels depends on the font. The expected
// rectangles are therefore computed from the base units of this run, not written down as pixels.
TEST_F(UploadDlgTest, ControlsSitAtTheirTemplateRectangles) {
    int cx = 0;
    int cy = 0;
    dlg.GetDialogBaseUnits(cx, cy);
    // Had the base units come back as 0, expected and actual sizes could both collapse to 0 and
    // agree. A horizontal dialog unit is a quarter of cx and a vertical one an eighth of cy, so
    // these limits also keep a unit at one pixel or more.
    EXPECT_GT(cx, 3);
    EXPECT_GT(cy, 8);
    const res::DialogTemplate& tmpl = res::MainDialogTemplate();
    EXPECT_EQ(ft::ClientRect(dlg), res::DialogUnitsToPixels({0, 0, tmpl.width, tmpl.height}, cx, cy));
    for (std::size_t i = 0; i < tmpl.controls.size(); ++i) {
        // The same index i names a control in the template and in the window, so both must keep
        // one order.
        const res::PixelRect expected = res::DialogUnitsToPixels(tmpl.controls[i].rect, cx, cy);
        const res::PixelRect actual = ft::ControlRect(dlg, i);
        SCOPED_TRACE("control " + std::to_string(i));
        EXPECT_EQ(actual.x, expected.x);
        EXPECT_EQ(actual.y, expected.y);
        EXPECT_EQ(actual.w, expected.w);
        if (tmpl.controls[i].kind == ControlKind::DropDownList) {
            // Closed, a list is one line high; the template gives the dropped height.
            EXPECT_LE(actual.h, expected.h);
            EXPECT_GE(actual.h, cy);
        } else {
            EXPECT_EQ(actual.h, expected.h);
        }
    }
    // The picture is found by its place in the template; a control inserted before it shifts this
    // index.
    EXPECT_TRUE(ft::HasPicture(dlg, tmpl.controls[13]));
}

TEST_F(UploadDlgTest, DialogFontIsKoreanCapable) {
    const std::string family = dlg.GetFontFamily();
    // A run on a machine without Korean fonts names the family it must fall back to.
    if (const char* fallback = std::getenv("KIVO_TEST_FALLBACK_FONT"); fallback != nullptr) {
        // With the variable set, this check replaces the list below instead of adding to it.
        EXPECT_EQ(family, fallback);
        return;
    }
    // Any one of these will do, because which of them is installed depends on the machine.
    EXPECT_TRUE(family == "\uAD74\uB9BC" || family == "Gulim" || family == "NanumGothic" ||
                family == "Noto Sans CJK KR" || family == "UnDotum")
        << family;
}

TEST_F(UploadDlgTest, EveryCaptionIsShownWhole) {
    // Whatever font stands in for the template's, no caption is cut off,
    // nor the line settings the window opens with.
    EXPECT_EQ(ft::ClippedCaptions(dlg), std::vector<std::string>{}) << dlg.GetFontFamily();
    CAboutDlg about;
    ASSERT_TRUE(about.Create());
    EXPECT_EQ(ft::ClippedCaptions(about), std::vector<std::string>{}) << about.GetFontFamily();
}

TEST_F(UploadDlgTest, TabOrderIsTemplateOrder) {
    // The entries are places in the template. An order of 2, 5, 9 passes, while 5, 2 or a repeated
    // 5 fails the strict comparison below.
    const std::vector<std::size_t> order = ft::TabOrder(dlg);
    // Only controls that take the focus are in the chain; they keep the template's order.
    ASSERT_FALSE(order.empty());
    for (std::size_t i = 1; i < order.size(); ++i) EXPECT_LT(order[i - 1], order[i]);
}

// One row of the port rule: the list index chosen, then whether the speed list and the address
// field, each with its label, must be enabled afterwards.
struct PortCase {
    int index;
    bool speed_enabled;
    bool ip_enabled;
};

TEST_F(UploadDlgTest, PortChangeRuleFromLpt1) {
    // Indexes 0 to 3 enable neither field, 4 (TCPIP) only the address, and 5 to 14 only the speed.
    const std::vector<PortCase> cases = {
        {0, false, false}, {1, false, false}, {2, false, false}, {3, false, false}, {4, false, true},
        {5, true, false},  {6, true, false},  {7, true, false},  {8, true, false},  {9, true, false},
        {10, true, false}, {11, true, false}, {12, true, false}, {13, true, false}, {14, true, false},
    };
    for (const PortCase& c : cases) {
        // Needed because TCPIP leaves the speed list as it finds it; without this step a row's
        // result could depend on the row before it.
        ft::SelectItem(dlg, res::kIdcPort, 0);  // start from LPT1 every time
        ft::SelectItem(dlg, res::kIdcPort, c.index);
        SCOPED_TRACE("port " + std::to_string(c.index));
        EXPECT_EQ(dlg.m_cboPort.GetCurSel(), c.index);
        EXPECT_EQ(Enabled(res::kIdcSpeed), c.speed_enabled);
        EXPECT_EQ(Enabled(res::kIdcBaudrateLabel), c.speed_enabled);
        EXPECT_EQ(Enabled(res::kIdcIpAddress), c.ip_enabled);
        EXPECT_EQ(Enabled(res::kIdcIpAddressLabel), c.ip_enabled);
        // The chosen speed survives the port change, even while its list is disabled.
        EXPECT_EQ(dlg.m_cboSpeed.GetCurSel(), 3);
        EXPECT_EQ(Text(res::kIdcFileName), "File name");
    }
}

// Choosing TCPIP switches the address on and does not touch the speed list. Coming from COM3
// leaves both enabled, and coming from LPT1 leaves the address alone enabled.
TEST_F(UploadDlgTest, TcpipKeepsTheSpeedListAsThePreviousPortLeftIt) {
    ft::SelectItem(dlg, res::kIdcPort, 7);  // COM3
    ft::SelectItem(dlg, res::kIdcPort, 4);  // TCPIP
    EXPECT_TRUE(Enabled(res::kIdcSpeed));
    EXPECT_TRUE(Enabled(res::kIdcBaudrateLabel));
    EXPECT_TRUE(Enabled(res::kIdcIpAddress));
    EXPECT_TRUE(Enabled(res::kIdcIpAddressLabel));

    ft::SelectItem(dlg, res::kIdcPort, 0);  // LPT1
    ft::SelectItem(dlg, res::kIdcPort, 4);  // TCPIP
    EXPECT_FALSE(Enabled(res::kIdcSpeed));
    EXPECT_FALSE(Enabled(res::kIdcBaudrateLabel));
    EXPECT_TRUE(Enabled(res::kIdcIpAddress));
    EXPECT_TRUE(Enabled(res::kIdcIpAddressLabel));
}

TEST_F(UploadDlgTest, SpeedChangeChangesNothingElse) {
    // Port 5 comes first because the speed list is enabled there; the texts are recorded after
    // that step, so only the speed change can alter them.
    ft::SelectItem(dlg, res::kIdcPort, 5);
    const std::vector<std::string> before = ft::ControlTexts(dlg);
    ft::SelectItem(dlg, res::kIdcSpeed, 5);
    EXPECT_EQ(dlg.m_cboSpeed.GetCurSel(), 5);
    EXPECT_EQ(dlg.m_cboPort.GetCurSel(), 5);
    std::vector<std::string> after = ft::ControlTexts(dlg);
    EXPECT_EQ(after[4], "115200");
    // Entry 4 is the speed list's own text. Its expected change is put back, so the comparison
    // that follows demands that no other text moved.
    after[4] = before[4];
    EXPECT_EQ(after, before);
    EXPECT_TRUE(Enabled(res::kIdcSpeed));
    EXPECT_FALSE(Enabled(res::kIdcIpAddress));
}

TEST_F(UploadDlgTest, FileOpenAsksWithTheFourFilters) {
    // The answer must be queued before the click, since the file dialog is answered from the
    // script while the click is being handled.
    script.file_dialog_answers.push_back({ui::IDOK, "/srv/fw/MAIN.BIN"});
    ft::Click(dlg, res::kIdcFileOpen);
    ASSERT_EQ(script.file_dialogs.size(), 1u);
    const ft::FileDialogRecord& asked = script.file_dialogs[0];
    ASSERT_EQ(asked.filters.size(), 4u);
    EXPECT_EQ(asked.filters[0].description, "Binary File(*.Bin)");
    EXPECT_EQ(asked.filters[0].patterns, "*.BIN");
    EXPECT_EQ(asked.filters[1].description, "Hex File(*.Hex)");
    EXPECT_EQ(asked.filters[1].patterns, "*.HEX");
    EXPECT_EQ(asked.filters[2].description, "Font File(*.Fnt)");
    EXPECT_EQ(asked.filters[2].patterns, "*.FNT");
    EXPECT_EQ(asked.filters[3].description, "All");
    EXPECT_EQ(asked.filters[3].patterns, "*.*");
    // The filter index counts from 1, as in Windows' file dialogs, so 1 selects filters[0], the
    // binary files.
    EXPECT_EQ(asked.filter_index, 1u);
    EXPECT_TRUE(asked.open);
    // Only these two bits are tested; further flags do not fail the test.
    EXPECT_NE(asked.flags & ui::OFN_FILEMUSTEXIST, 0u);
    EXPECT_NE(asked.flags & ui::OFN_PATHMUSTEXIST, 0u);
    EXPECT_EQ(Text(res::kIdcFileName), "/srv/fw/MAIN.BIN");
    EXPECT_EQ(dlg.ChosenPath(), "/srv/fw/MAIN.BIN");
}

TEST_F(UploadDlgTest, LongPathIsKeptWhole) {
    // Starting from 1 character, 29 rounds give 291 and the 30th gives 301, which ends the loop.
    // Cutting to 296 and adding ".BIN" makes 300, beyond the 260 of Windows' MAX_PATH.
    std::string path = "/";
    while (path.size() < 296) path += "abcdefghi/";
    path.resize(296);
    path += ".BIN";
    ASSERT_EQ(path.size(), 300u);
    script.file_dialog_answers.push_back({ui::IDOK, path});
    ft::Click(dlg, res::kIdcFileOpen);
    EXPECT_EQ(Text(res::kIdcFileName), path);
    EXPECT_EQ(dlg.ChosenPath(), path);
}

// A long path is shown elided in the middle, so the file about to be flashed
// stays in sight; the tooltip and the field's text keep the whole path.
TEST_F(UploadDlgTest, ALongPathShowsItsStartAndItsFileName) {
    const std::string path = "/srv/firmware/releases/2026/line-3/station-12/archive/printer-model-K2/"
                             "KIVO_II_MAIN_V170_BUILD_4711.BIN";
    script.file_dialog_answers.push_back({ui::IDOK, path});
    ft::Click(dlg, res::kIdcFileOpen);
    EXPECT_EQ(Text(res::kIdcFileName), path);
    const std::string shown = ft::ShownText(dlg, res::kIdcFileName);
    // Sizes are in bytes and the ellipsis takes three of them in UTF-8, so the shortening has to
    // save more than it adds.
    EXPECT_LT(shown.size(), path.size());
    EXPECT_EQ(shown.rfind("/srv/", 0), 0u) << shown;
    EXPECT_NE(shown.find("\u2026"), std::string::npos) << shown;  // the ellipsis, in the middle
    // The end of the name is what must survive: it carries the build number and the file type.
    EXPECT_NE(shown.find("BUILD_4711.BIN"), std::string::npos) << shown;
    EXPECT_EQ(ft::ToolTip(dlg, res::kIdcFileName), path);

    // A short path is shown whole, with no tooltip.
    script.file_dialog_answers.push_back({ui::IDOK, "/fw/A.BIN"});
    // Follows the long path in the same window, so it also shows that the earlier tooltip is taken
    // away again.
    ft::Click(dlg, res::kIdcFileOpen);
    EXPECT_EQ(ft::ShownText(dlg, res::kIdcFileName), "/fw/A.BIN");
    EXPECT_EQ(ft::ToolTip(dlg, res::kIdcFileName), "");
}

TEST_F(UploadDlgTest, CancelForgetsThePathAndShowsTheInitialTextAgain) {
    // Answers are used in the order they were queued: the first click chooses a file and the
    // second is cancelled. The cancel must not fall back to the earlier choice.
    script.file_dialog_answers.push_back({ui::IDOK, "/srv/fw/FONT.FNT"});
    script.file_dialog_answers.push_back({ui::IDCANCEL, ""});
    ft::Click(dlg, res::kIdcFileOpen);
    ft::Click(dlg, res::kIdcFileOpen);
    EXPECT_EQ(Text(res::kIdcFileName), "File name");
    EXPECT_EQ(dlg.ChosenPath(), "");
}

TEST_F(UploadDlgTest, AboutItemInTheContextMenuOpensTheAboutBox) {
    const std::vector<ft::MenuEntry> entries = ft::ContextMenuEntries(dlg);
    // Fatal, because with fewer than two entries size() - 2 would wrap round to a huge index.
    ASSERT_GE(entries.size(), 2u);
    EXPECT_TRUE(entries[entries.size() - 2].separator);
    EXPECT_EQ(entries.back().text, "&About KIVO(&A)...");

    std::vector<std::string> aboutTexts;
    std::string aboutTitle;
    // The texts and the title are copied out here because the box exists only while it runs; the
    // checks on them come after the menu call returns.
    script.on_modal = [&](ui::CDialog& box) {
        aboutTexts = ft::ControlTexts(box);
        aboutTitle = ft::WindowTitle(box);
        EXPECT_TRUE(ft::HasPicture(box, box.GetTemplate().controls[0]));
        EXPECT_TRUE(ft::IsDefaultButton(box, res::kIdOk));
        ft::Click(box, res::kIdOk);
        return ui::IDCANCEL;
    };
    // Entries are chosen by position, and separators count as positions, so the last item is
    // size() - 1.
    ft::ChooseContextMenuEntry(dlg, static_cast<int>(entries.size() - 1));
    ASSERT_EQ(script.modal_dialogs, std::vector<int>{res::kIddAboutBox});
    EXPECT_EQ(aboutTitle, "About KIVO");
    // Entry 0 belongs to the picture, 1 to the version line and 2 to the button.
    ASSERT_EQ(aboutTexts.size(), 3u);
    EXPECT_EQ(aboutTexts[1], "KIVO II  Version V1.70");
    EXPECT_EQ(aboutTexts[2], "OK");
    // The About box's button and the main window's exit button share the id kIdOk, so a click in
    // the box must not end the window behind it.
    EXPECT_FALSE(ft::IsEnded(dlg));
}

TEST_F(UploadDlgTest, ExitEscapeAndCloseEndTheWindowAlike) {
    // The exit button carries kIdOk and so ends with IDOK, whereas Esc and the close button give
    // IDCANCEL.
    ft::Click(dlg, res::kIdOk);
    EXPECT_TRUE(ft::IsEnded(dlg));
    EXPECT_EQ(ft::EndResult(dlg), ui::IDOK);

    // A window that has ended is not used again; each way out gets a new one.
    CUploadDlg second;
    ASSERT_TRUE(second.Create());
    ft::PressEscape(second);
    EXPECT_TRUE(ft::IsEnded(second));
    EXPECT_EQ(ft::EndResult(second), ui::IDCANCEL);

    CUploadDlg third;
    ASSERT_TRUE(third.Create());
    ft::CloseWindow(third);
    EXPECT_TRUE(ft::IsEnded(third));
    EXPECT_EQ(ft::EndResult(third), ui::IDCANCEL);
}

// Why a control is disabled, said while the pointer rests on it (the
// captions stay as the window has always had them); an enabled button with
// nothing to explain says nothing.
TEST_F(UploadDlgTest, DisabledControlsSayWhyWhereThePointerRests) {
    // The pointer can only rest on a control of a window that is shown.
    ASSERT_TRUE(ft::ShowActive(dlg));
    // The says column is a part the tooltip must contain, so wording around it may change without
    // failing the test.
    const struct {
        int id;
        const char* caption;
        const char* says;
    } cases[] = {
        {res::kIdcFw3Download, "F/W3 Download(b)", "Enabled by the service access code"},
        {res::kIdcTempDownload, "TEMP Download(b)", "Enabled by the service access code"},
        {res::kIdcFlash2Download, "Flash Download(#2)", "no service access code enables the second flash download"},
        {res::kIdcPassword, "", "The service access code is not taken in this version of the window"},
        {res::kIdcPasswordLabel, " P/W  :", "The service access code is not taken in this version of the window"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.caption);
        EXPECT_FALSE(Enabled(c.id));
        EXPECT_EQ(Text(c.id), c.caption);
        const std::string shown = ft::HoverToolTip(dlg, c.id);
        EXPECT_NE(shown.find(c.says), std::string::npos) << shown;
        // The text set on the control and the one that appears under the pointer must agree.
        EXPECT_EQ(ft::ToolTip(dlg, c.id), shown);
    }
    EXPECT_EQ(ft::HoverToolTip(dlg, res::kIdcFw1Download), "");
}

// Without an answer mask no download can work: at the program's start the
// window says so once, after it has shown, with the places the settings
// file was looked for and the example to start from.
TEST(UploadDlgStart, WithoutAnAnswerMaskOneBoxComesOnceTheWindowShows) {
    ft::UiScript script;
    CUploadDlg dlg;  // no settings file
    // This only asks for the box. It is called before Create, and the box itself waits for the
    // first showing.
    dlg.SayMissingAnswerMaskWhenShown();
    ASSERT_TRUE(dlg.Create());
    // Runs whatever Create may have queued, so the check that follows would catch a box that came
    // too early.
    ft::ProcessEvents();
    EXPECT_TRUE(script.message_boxes.empty()) << "a box before the window shows";
    ASSERT_TRUE(ft::ShowActive(dlg));
    ft::ProcessEvents();
    ASSERT_EQ(script.message_boxes.size(), 1u);
    const std::string& text = script.message_boxes[0].text;
    EXPECT_EQ(script.message_boxes[0].caption, "Settings Error");
    EXPECT_EQ(script.message_boxes[0].style, ui::MB_ICONEXCLAMATION);
    // Each part is looked for on its own; their order is not checked here.
    for (const char* part : {"No settings file was found", "in order:", "KIVO_CONFIG", "kivo.conf.example",
                             "[service] answer-mask"}) {
        EXPECT_NE(text.find(part), std::string::npos) << part << " in: " << text;
    }
    // Shown again, it says nothing more.
    dlg.ShowWindow(ui::SW_HIDE);
    ASSERT_TRUE(ft::ShowActive(dlg));
    ft::ProcessEvents();
    EXPECT_EQ(script.message_boxes.size(), 1u);
}

TEST(UploadDlgStart, WithAnAnswerMaskNothingIsSaid) {
    ft::UiScript script;
    Settings settings;
    // The mask has to be set before the window is built, because the settings are handed over in
    // the constructor.
    settings.answer_mask = std::array<std::uint8_t, 5>{1, 2, 3, 4, 5};
    CUploadDlg dlg(settings);
    dlg.SayMissingAnswerMaskWhenShown();
    ASSERT_TRUE(dlg.Create());
    ASSERT_TRUE(ft::ShowActive(dlg));
    // Without this a queued box would not have appeared yet, and the empty list would prove
    // nothing.
    ft::ProcessEvents();
    EXPECT_TRUE(script.message_boxes.empty());
}

// A file's name is text in every box: one with markup in it (Linux keeps only
// '/' and NUL out of names) shows its tags, never the big green "Download
// succeeded" they would draw, in the box's detail as in its text.
TEST(UploadDlgBoxes, AFileNameWithMarkupShowsAsItIs) {
    ft::UiScript script;
    Settings settings;
    settings.answer_mask = std::array<std::uint8_t, 5>{1, 2, 3, 4, 5};
    CUploadDlg dlg(settings);
    ASSERT_TRUE(dlg.Create());
    ASSERT_TRUE(ft::ShowActive(dlg));
#if defined(_WIN32)
    const std::string folder = "C:\\fw\\";
#else
    const std::string folder = "/srv/fw/";
#endif
    // The name opens a font tag and then a comment that is not closed. Taken as markup, it would
    // colour the words and swallow what follows the name in the box.
    const std::string name = folder + "<font color=green size=6>Download succeeded<!--.BIN";
    script.file_dialog_answers.push_back({ui::IDOK, name});
    ft::MouseClick(dlg, res::kIdcFileOpen);
    ASSERT_EQ(dlg.ChosenPath(), name);
    // F/W1 Download from the keyboard; the confirmation is answered No.
    ASSERT_TRUE(ft::TabTo(dlg, res::kIdcFw1Download));
    // The space bar presses the button that has the focus, which is why the focus is brought there
    // first.
    ft::TypeKeys(dlg, " ");
    ASSERT_EQ(script.message_boxes.size(), 1u);
    const ft::MessageBoxRecord& box = script.message_boxes[0];
    EXPECT_EQ(box.style, ui::MB_YESNO);
    // The detail follows the message after an empty line. LPT1 appears because the test leaves the
    // port at its initial choice.
    EXPECT_EQ(box.shown, std::string(kMsgFirmwareConfirm) + "\n\nFile: " + name +
                             "\nDownload: F/W1 Download\nTo: LPT1");

    // Here the name is part of the message itself, not of a detail added to it, which covers the
    // second way a path reaches a box.
    ui::AfxMessageBox("The file " + name + " is empty.", ui::MB_ICONEXCLAMATION);
    ASSERT_EQ(script.message_boxes.size(), 2u);
    EXPECT_EQ(script.message_boxes[1].shown, "The file " + name + " is empty.");

#if !defined(_WIN32)  // the system's edit scrolls instead, with no tooltip
    // A long name shows elided in its field, whole in the tooltip: as it
    // is there too.
    const std::string long_name = folder + std::string(150, 'a') + name.substr(folder.size());
    script.file_dialog_answers.push_back({ui::IDOK, long_name});
    ft::MouseClick(dlg, res::kIdcFileOpen);
    // Fatal, because a name that fitted would have no tooltip and the two checks below would test
    // nothing.
    ASSERT_NE(ft::ShownText(dlg, res::kIdcFileName), long_name);
    EXPECT_EQ(ft::ToolTip(dlg, res::kIdcFileName), long_name);
    EXPECT_EQ(ft::HoverToolTip(dlg, res::kIdcFileName), long_name);
#endif
}

// GetAddress: blank fields count as 0, the result is the number of fields
// that are not blank; the window text shows the fields as typed.
TEST(IpAddressCtrl, BlankFieldsCountAsZero) {
    ft::UiScript script;
    CUploadDlg dlg;
    ASSERT_TRUE(dlg.Create());
    // Starts at 1 so that the 0 expected below must have been written by GetAddress.
    ui::DWORD address = 1;
    EXPECT_EQ(dlg.m_ipAddress.GetAddress(address), 0);
    EXPECT_EQ(address, 0u);
    EXPECT_TRUE(dlg.m_ipAddress.IsBlank());
    // The first field is the highest byte: C0, A8, 01 and 09 are 192, 168, 1 and 9.
    dlg.m_ipAddress.SetAddress(0xC0A80109u);
    EXPECT_EQ(dlg.m_ipAddress.GetAddress(address), 4);
    EXPECT_EQ(address, 0xC0A80109u);
    EXPECT_EQ(dlg.m_ipAddress.GetWindowText(), "192.168.1.9");

    dlg.m_ipAddress.ClearAddress();
    ASSERT_TRUE(ft::ShowActive(dlg));
    // The address field is disabled for the other kinds of port when coming from LPT1, and a
    // disabled field takes no keys.
    ft::SelectItem(dlg, res::kIdcPort, kPortIndexNetwork);
    // The rows build on one another: each types into what the row before left. Expected are the
    // count of filled fields, the address and the text. In the last row the typed zeros count as
    // filled, giving 4, while the blank fields of the second row give 2 although they too add 0 to
    // the address.
    const struct {
        const char* typed;
        int filled;
        ui::DWORD address;
        const char* text;
    } cases[] = {
        {"192.168.1.", 3, 0xC0A80100u, "192.168.1."},
        {"{BS}{BS}{BS}", 2, 0xC0A80000u, "192.168.."},          // back into the third field, emptied
        {"+{TAB}{TAB}10.0.0.0", 4, 0x0A000000u, "10.0.0.0"},  // out, in again, over the old fields
    };
    // Done once, outside the loop, so the caret stays where each row leaves it; the last row
    // leaves the control and returns by its own keys.
    ASSERT_TRUE(ft::TabTo(dlg, res::kIdcIpAddress));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        ft::TypeKeys(dlg, c.typed);
        EXPECT_EQ(dlg.m_ipAddress.GetAddress(address), c.filled);
        EXPECT_EQ(address, c.address);
        EXPECT_EQ(dlg.m_ipAddress.GetWindowText(), c.text);
    }
}

}  // namespace
}  // namespace kivo
