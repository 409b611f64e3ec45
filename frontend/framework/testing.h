// Hooks for tests of windows built on the framework. While a UiScript is
// installed, no message box, file dialog or modal dialog runs a modal loop:
// message boxes and file dialogs take their answers from the script and are
// recorded, and a modal dialog is created, initialised, handed to on_modal and
// destroyed again. Tests run offscreen (QT_QPA_PLATFORM=offscreen); on
// Windows the dialogs are the system's, created without being shown.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "frontend/framework/afxwin.h"

#if !defined(_WIN32)
class QApplication;
#endif

namespace kivo::ui::testing {

// The Qt application object of a test program (offscreen unless
// QT_QPA_PLATFORM says otherwise); on Windows, the common controls started.
class TestApplication {
public:
    TestApplication(int& argc, char** argv);
    ~TestApplication();
    TestApplication(const TestApplication&) = delete;
    TestApplication& operator=(const TestApplication&) = delete;

#if !defined(_WIN32)
private:
    std::unique_ptr<QApplication> m_app;
#endif
};

struct MessageBoxRecord {
    std::string text;
    std::string caption;
    UINT style = 0;
    std::string detail;  // the further line below the text, if any
    // The state when the box was shown.
    int wait_cursor_depth = 0;
    bool progress_open = false;
    // What the box shows the operator: the text, and the detail below it
    // after a blank line. Over Qt, what its labels draw (where a label took
    // its text for markup, the text the markup leaves); on Windows, the one
    // text of the system's box.
    std::string shown;
};

struct ProgressRecord {
    std::string caption;
    std::vector<std::string> texts;  // every text shown, in order
    std::uint64_t last_done = 0;
    std::uint64_t last_total = 0;
    bool closed = false;
};

struct FileDialogRecord {
    std::vector<CFileDialog::Filter> filters;
    DWORD filter_index = 0;
    DWORD flags = 0;
    bool open = true;
};

struct FileDialogAnswer {
    INT_PTR result = IDCANCEL;
    std::string path;
};

class UiScript {
public:
    UiScript();
    ~UiScript();
    UiScript(const UiScript&) = delete;
    UiScript& operator=(const UiScript&) = delete;

    // Answers, taken in order; when none is left a box answers IDOK (or IDNO
    // for a yes/no box) and a file dialog is cancelled.
    std::deque<int> message_box_answers;
    std::deque<FileDialogAnswer> file_dialog_answers;
    // Runs in place of a modal dialog's loop, after OnInitDialog; its value is
    // the result of DoModal unless the dialog ended itself with EndDialog.
    std::function<INT_PTR(CDialog&)> on_modal;

    std::vector<MessageBoxRecord> message_boxes;
    std::vector<FileDialogRecord> file_dialogs;
    std::vector<int> modal_dialogs;  // template ids, in the order they ran
    std::vector<ProgressRecord> progress_windows;
    int wait_cursor_begins = 0;      // every BeginWaitCursor
    int dialogs_created = 0;         // windows created, modal or not
};

// The installed script, or null.
UiScript* CurrentScript();

// What a user does to a created dialog.
void Click(CDialog& dialog, int nID);
void SelectItem(CDialog& dialog, int nID, int nIndex);  // a user's choice in a list
void CloseWindow(CDialog& dialog);                      // the title bar's close button
void PressEscape(CDialog& dialog);
void PressEnter(CDialog& dialog);
// Replaces an edit control's text as typing would (the change notification
// follows), whether or not the control is enabled.
void TypeText(CDialog& dialog, int nID, const std::string& text);
// Queues what the window system would deliver later: a mouse click on a
// button, the title bar's close button; ProcessEvents delivers what is queued.
void PostClick(CDialog& dialog, int nID);
void PostClose(CDialog& dialog);
void ProcessEvents();
bool IsEnded(const CDialog& dialog);
int EndResult(const CDialog& dialog);

// The operator's keyboard and mouse, delivered as the window system would
// (these live in the kivo_framework_testing library).
// Shows the dialog and makes it the active window; false when it did not
// become active.
bool ShowActive(CDialog& dialog);
// Types keys into the control with the keyboard focus, one after the other
// (each goes wherever the focus is then). Characters stand for themselves;
// "{TAB}", "{BS}", "{LEFT}", "{RIGHT}", "{UP}", "{DOWN}", "{HOME}", "{END}",
// "{DEL}", "{ENTER}", "{ESC}" name keys; "+", "^" and "%" hold Shift, Ctrl and
// Alt for the next key ("+{TAB}", "^v"); "{+}" types a plus sign.
void TypeKeys(CDialog& dialog, const std::string& keys);
// A left click at the middle of a control, on the widget found there.
void MouseClick(CDialog& dialog, int nID);
// A left click at mid height, `xPercent` of the way from the control's
// leftmost pixel (0) to its rightmost (100): a field of the address control,
// its border, a point in an edit's text.
void MouseClickAt(CDialog& dialog, int nID, int xPercent);
// The pointer rests at the middle of a control (enabled or not): the tooltip
// the window system shows there, or empty. On Windows, the text of the
// dialog's tooltip tool the tooltip control finds at that point (TTM_HITTEST).
std::string HoverToolTip(CDialog& dialog, int nID);
// The id of the control with the keyboard focus (a field of the address
// control stands for the control), or res::kNoId.
int FocusedControl(CDialog& dialog);
void SetClipboardText(const std::string& text);
// Opens the context menu of the control with the keyboard focus (the menu
// key) and chooses its entry with that text (without '&' and shortcut);
// false when there was no such entry.
bool ChooseFocusMenuEntry(CDialog& dialog, const std::string& text);
// Presses Tab until the control has the keyboard focus (at most twice round
// the dialog); false when it never got it.
bool TabTo(CDialog& dialog, int nID);

// The window's context menu as it would pop up: one entry per item, an empty
// text for a separator; and choosing its entry number `index`.
struct MenuEntry {
    bool separator = false;
    std::string text;
};
std::vector<MenuEntry> ContextMenuEntries(CDialog& dialog);
void ChooseContextMenuEntry(CDialog& dialog, int index);

// Facts about a control for checks.
bool IsDefaultButton(CDialog& dialog, int nID);
bool HasPicture(CDialog& dialog, const res::ControlTemplate& control);
std::vector<std::string> ControlTexts(CDialog& dialog);  // the text of every control in order
std::string WindowTitle(CDialog& dialog);
// What an edit shows on the screen (a long text elided while it cannot be
// edited), and the control's tooltip.
std::string ShownText(CDialog& dialog, int nID);
std::string ToolTip(CDialog& dialog, int nID);
// The captions and texts the dialog cuts off (a label's or button's text
// wider than the room inside its frame, a group's title wider than the
// group, an edit's text shown elided), in template order
// (kivo_framework_testing).
std::vector<std::string> ClippedCaptions(CDialog& dialog);
bool HasWindowIcon(CDialog& dialog);
// The control made from the template's entry number `index` (for controls
// without an id), as a rectangle in the dialog's client area.
res::PixelRect ControlRect(CDialog& dialog, std::size_t index);
res::PixelRect ClientRect(CDialog& dialog);
// The widgets in tab order, as template indexes.
std::vector<std::size_t> TabOrder(CDialog& dialog);

}  // namespace kivo::ui::testing
