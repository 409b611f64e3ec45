// The thin layer over the system's dialog manager, controls, common dialogs
// and message loop that the Win32 framework is written on. Declared with
// standard types only: the framework's own files (which see our
// platform/win_types.h names through afxwin.h) call these, and only the
// native_*.cpp files behind them include <windows.h>, whose names clash with
// ours. A window or control is the system's HWND, passed as an opaque Hwnd.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "res/dialog_templates.h"

namespace kivo::ui::native {

using Hwnd = void*;
using Hmenu = void*;

// What a dialog's window tells the framework's dialog object.
class DialogEvents {
public:
    virtual ~DialogEvents() = default;
    // WM_INITDIALOG: the window and its controls exist. True lets the dialog
    // manager give the focus to the first control that takes it.
    virtual bool InitDialog(Hwnd dialog) = 0;
    // WM_COMMAND from a control (or IDOK / IDCANCEL from the dialog manager).
    virtual void Command(int id, unsigned code) = 0;
    // WM_SYSCOMMAND; false leaves it to the system (move, close, ...).
    virtual bool SysCommand(unsigned id, std::intptr_t lParam) = 0;
    // WM_DESTROY: the window is going away.
    virtual void Destroyed() = 0;
    // The window has been shown (from the message loop, after WM_SHOWWINDOW).
    virtual void Shown() {}
};

// ---- Dialogs ----------------------------------------------------------------
// Starts the common controls (the address control's class among them).
bool StartCommonControls();

// The template in the dialog manager's in-memory form: DLGTEMPLATE with the
// dialog font, then one DLGITEMTEMPLATE per control, each on a 4-byte
// boundary. `visible` decides WS_VISIBLE of the dialog itself.
std::vector<std::uint16_t> BuildDialogTemplate(const res::DialogTemplate& tmpl, bool visible);

// A modeless dialog from the template (CreateDialogIndirectParam); null on
// failure. `events` must outlive the window.
Hwnd CreateDialogFromTemplate(const res::DialogTemplate& tmpl, Hwnd owner, bool visible, DialogEvents& events);
// A modal dialog from the template (DialogBoxIndirectParam): returns its
// EndDialog result once it has ended, -1 when it could not be made.
std::intptr_t RunDialogFromTemplate(const res::DialogTemplate& tmpl, Hwnd owner, DialogEvents& events);
// Has the dialog's Shown called from the message loop.
void PostShownNotice(Hwnd dialog);
// Ends a modal dialog's loop with that result.
void EndModalDialog(Hwnd dialog, int result);
void DestroyWindowOf(Hwnd window);

// The dialog's controls in creation (template) order.
std::vector<Hwnd> ChildControls(Hwnd dialog);
// The dialog font's base units as the dialog manager converts with them
// (MapDialogRect of 4 by 8 dialog units).
void DialogBaseUnits(Hwnd dialog, int& cx, int& cy);
// The face the dialog font was drawn with on this system.
std::string DialogFontFace(Hwnd dialog);
// Pixels a control lacks to show its whole caption or text in the font it
// draws with; 0 when it fits. Pictures and lists have none to fit; the
// address control lacks what its four fields need to hold three of the
// font's widest digits each.
int MissingWidth(Hwnd control);
// Moves and sizes a control within its dialog's client area.
void PlaceControl(Hwnd control, const res::PixelRect& r);
// Sizes a dialog so that its client area is `width` by `height` pixels.
void SetClientSize(Hwnd dialog, int width, int height);

// ---- Windows and controls ---------------------------------------------------
bool SetEnabled(Hwnd window, bool enable);  // true when it was disabled before
bool IsEnabled(Hwnd window);
bool SetShown(Hwnd window, bool show);  // true when it was visible before
bool IsShown(Hwnd window);              // its own WS_VISIBLE
void SetText(Hwnd window, const std::string& text);  // UTF-8
std::string GetText(Hwnd window);
std::string ClassName(Hwnd window);
int ControlId(Hwnd window);
res::PixelRect RectInParent(Hwnd window);
res::PixelRect ClientRect(Hwnd window);
// The tooltip of a dialog's control (empty: none), shown over the control's
// rectangle whether or not the control is enabled; FollowToolTip moves it
// with a control that moved. ToolTipText: the text registered for the
// control and, when `area` is given, the rectangle it covers in the dialog.
// ForgetToolTips: the dialog is going away (its tooltip window goes with it).
void SetToolTip(Hwnd control, const std::string& text);
void FollowToolTip(Hwnd control);
std::string ToolTipText(Hwnd control, res::PixelRect* area = nullptr);
// The text of the tool the dialog's tooltip control finds at the middle of
// the control (TTM_HITTEST), as it would show it there.
std::string ToolTipAtMiddleOf(Hwnd control);
void ForgetToolTips(Hwnd dialog);
// Characters of a UTF-8 text as an edit control counts them (UTF-16 units).
int TextLength(const std::string& text);

Hwnd TopLevelOf(Hwnd window);
void FocusWindow(Hwnd window);
Hwnd FocusedWindow();

bool IsComboBox(Hwnd window);
int ComboAddString(Hwnd combo, const std::string& text);
int ComboSetCurSel(Hwnd combo, int index);
int ComboGetCurSel(Hwnd combo);
int ComboGetCount(Hwnd combo);
std::string ComboGetItem(Hwnd combo, int index);

bool IsAddressControl(Hwnd window);
int AddressGet(Hwnd control, std::uint32_t& address);  // fields that are not blank
void AddressSet(Hwnd control, std::uint32_t address);
void AddressClear(Hwnd control);
bool AddressIsBlank(Hwnd control);
// The fields as shown, joined with dots ("192.168.1.").
std::string AddressText(Hwnd control);
void AddressSetText(Hwnd control, const std::string& text);
// Gives the address control's fields the dialog's font, as Windows' own
// control does when the dialog manager hands it the font, and no margins,
// then lays them out (AddressLayOutFields).
void AddressTakeDialogFont(Hwnd control);
// Spreads the four fields over the control's width, each as wide as the
// room beside the dots allows. The system's control sizes them once, when
// it is made, from its own font, and its fields do not scroll: a digit
// that does not fit is dropped (wine's made them 8 pixels narrower than a
// quarter of the control, too narrow for a third digit of most faces), so
// the dialog's layout gives the control room (MissingWidth) and the fields
// are laid out again whenever the control's size changes.
void AddressLayOutFields(Hwnd control);
// Whether every field shows its whole text, so that the address the
// control reports is the one the operator sees.
bool AddressShowsWhole(Hwnd control);

void EditLimitText(Hwnd edit, int chars);
bool IsEdit(Hwnd window);
bool IsDefaultButton(Hwnd window);
bool HasPicture(Hwnd window);

// ---- The window's own menu, icon, boxes --------------------------------------
Hmenu SystemMenuOf(Hwnd window);
bool AppendMenuItem(Hmenu menu, bool separator, unsigned id, const std::string& text);
struct MenuItem {
    bool separator = false;
    unsigned id = 0;
    std::string text;
};
std::vector<MenuItem> MenuItems(Hmenu menu);

// The icon resource as the window's big or small icon.
// Text for the command line, by the way AfxShowCommandLineText says.
void ShowCommandLineText(const std::string& text, bool error, const std::string& caption);

void SetWindowIcon(Hwnd window, int resource_id, bool big);
bool HasWindowIcon(Hwnd window);

// MessageBox: IDOK, IDYES or IDNO.
int ShowMessageBox(Hwnd owner, const std::string& text, const std::string& caption, unsigned type);

// GetOpenFileName with these filters (description, patterns), the 1-based
// filter index and OFN flags; the chosen path, or false when cancelled.
struct FileFilter {
    std::string description;
    std::string patterns;
};
bool ChooseFileToOpen(Hwnd owner, const std::vector<FileFilter>& filters, unsigned filter_index, unsigned flags,
                      std::string& path);

// The wait cursor over the application's windows while on.
void SetWaitCursor(bool on);

// KIVO_SCREENSHOT: the window as the screen shows it (title bar included)
// into a 24-bit bitmap file; false when it could not be taken.
bool SaveWindowPicture(Hwnd window, const std::string& path);
// Calls `fn` once, `ms` milliseconds from now, on this thread's message loop.
void AfterDelay(Hwnd window, unsigned ms, std::function<void()> fn);

// ---- Progress window and message loop ---------------------------------------
// A modeless dialog owned by `owner` with a caption, a line of text and a
// bar, no close button; the owner is disabled while it lives, so that no
// input reaches it. `on_wake` runs on this thread for each PostWake.
Hwnd CreateProgressWindow(Hwnd owner, const std::string& caption, std::function<void()>* on_wake);
void DestroyProgressWindow(Hwnd progress, Hwnd owner);
void SetProgressText(Hwnd progress, const std::string& text);
void SetProgressBar(Hwnd progress, std::uint64_t done, std::uint64_t total);
std::string ProgressText(Hwnd progress);
// From any thread: has the window's thread run the window's on_wake.
void PostWake(Hwnd progress);
// This thread's messages until `done` says so (checked after each message).
void RunMessageLoopUntil(const std::function<bool()>& done);
// Delivers the messages already waiting, then returns.
void PumpMessages();

}  // namespace kivo::ui::native
