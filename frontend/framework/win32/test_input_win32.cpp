// Test hooks that reach the window the way the operator does, on Windows:
// the system's mouse and key messages sent to the control the system would
// give them to, the title bar's commands, and what the screen shows.
#include <stdexcept>
#include <string>
#include <vector>

#include "frontend/framework/afxwin.h"
#include "frontend/framework/testing.h"
#include "frontend/framework/win32/native_input.h"
#include "frontend/framework/win32/native_ui.h"
#include "frontend/framework/win32/win32_window.h"

namespace kivo::ui::testing {

// Turns a test's steps into native input on a dialog's window and reads back what that window and
// its controls show. Hooks that take an ID look the control up with ControlWidget; others walk
// Controls(), whose positions match the control list of the dialog's template. Click, MouseClickAt
// and TypeText pump the message queue before they return, so a test can check the outcome at once,
// while PostClick and PostClose do not pump and leave that to ProcessEvents or a loop already
// running. TabTo builds on FocusedControl, and ChooseContextMenuEntry on the positions
// ContextMenuEntries gives.
TestApplication::TestApplication(int& /*argc*/, char** /*argv*/) { native::StartCommonControls(); }

TestApplication::~TestApplication() = default;

namespace {
native::Hwnd DialogHwnd(CDialog& dialog) { return dialog.GetSafeWidget(); }

// Window() is dereferenced unchecked, so the dialog must have its window before a hook that uses
// this list is called. The result refers to the window's own vector, not to a copy.
const std::vector<native::Hwnd>& Controls(CDialog& dialog) { return dialog.Window()->controls; }
}  // namespace

void Click(CDialog& dialog, int nID) {
    native::Hwnd control = dialog.ControlWidget(nID);
    if (control != nullptr) native::ClickControl(control, false);
    // The pump runs even if the control was not found, so messages already waiting are handled
    // either way.
    native::PumpMessages();
}

void MouseClick(CDialog& dialog, int nID) { Click(dialog, nID); }

void MouseClickAt(CDialog& dialog, int nID, int xPercent) {
    native::Hwnd control = dialog.ControlWidget(nID);
    if (control != nullptr) native::ClickControl(control, false, xPercent);
    native::PumpMessages();
}

std::string HoverToolTip(CDialog& dialog, int nID) {
    native::Hwnd control = dialog.ControlWidget(nID);
    return control != nullptr ? native::ToolTipAtMiddleOf(control) : std::string();
}

void PostClick(CDialog& dialog, int nID) {
    if (native::Hwnd control = dialog.ControlWidget(nID)) native::ClickControl(control, true);
}

// The operator's choice in a drop-down list, with its keys: the list takes
// the focus (as a click on it gives it), and Up or Down move the selection
// one item at a time, each a selection change the window is told of.
void SelectItem(CDialog& dialog, int nID, int nIndex) {
    native::Hwnd combo = dialog.ControlWidget(nID);
    // A disabled list is left as it is, since an operator could not change it either.
    if (combo == nullptr || !native::IsEnabled(combo)) return;
    native::FocusWindow(combo);
    // The selection is read again before each key: going from item 2 to item 5 takes three Down
    // presses, and the fourth pass finds 5 and stops. The limit of 64 presses ends the loop when
    // nIndex is not in the list, where the selection would never match.
    for (int guard = 0; guard < 64; ++guard) {
        const int at = native::ComboGetCurSel(combo);
        if (at == nIndex) break;
        native::PressKey(at < nIndex ? 0x28 /* VK_DOWN */ : 0x26 /* VK_UP */, false, false, false, combo);
    }
}

// SC_CLOSE is the command the title bar's close button gives, so the dialog sees a system command
// here and not a direct end of its window.
void CloseWindow(CDialog& dialog) { native::SendSystemCommand(DialogHwnd(dialog), SC_CLOSE, false); }

void PostClose(CDialog& dialog) { native::SendSystemCommand(DialogHwnd(dialog), SC_CLOSE, true); }

void PressEscape(CDialog& dialog) { native::PressKey(0x1B /* VK_ESCAPE */, false, false, false, DialogHwnd(dialog)); }

void PressEnter(CDialog& dialog) { native::PressKey(0x0D /* VK_RETURN */, false, false, false, DialogHwnd(dialog)); }

void TypeText(CDialog& dialog, int nID, const std::string& text) {
    // The text replaces what the edit held and is not added to it; a control that is not an edit
    // is left unchanged.
    if (native::Hwnd edit = dialog.ControlWidget(nID); edit != nullptr && native::IsEdit(edit)) {
        native::ReplaceEditText(edit, text);
    }
    native::PumpMessages();
}

void ProcessEvents() { native::PumpMessages(); }

bool IsEnded(const CDialog& dialog) { return dialog.HasEnded(); }

int EndResult(const CDialog& dialog) { return dialog.EndResult(); }

bool ShowActive(CDialog& dialog) { return DialogHwnd(dialog) != nullptr && native::ShowActive(DialogHwnd(dialog)); }

// Reads a small key language: + is Shift, ^ is Ctrl and % is Alt for the next key only, and braces
// hold a key's name or one literal character. "+ab" types A and then b; "^%x" types x with both
// Ctrl and Alt.
void TypeKeys(CDialog& dialog, const std::string& keys) {
    bool shift = false;
    bool ctrl = false;
    bool alt = false;
    for (std::size_t i = 0; i < keys.size(); ++i) {
        const char c = keys[i];
        if (c == '+' || c == '^' || c == '%') {
            (c == '+' ? shift : c == '^' ? ctrl : alt) = true;
            // Skips the reset at the end of the loop, which is what lets several prefixes add up
            // before one key.
            continue;
        }
        if (c == '{') {
            // The search starts two places on, so a name has at least one character and the brace
            // itself can be typed: in "{}}" the match is at i + 2 and the name is "}". A bare "{}"
            // finds no end and throws.
            const std::size_t close = keys.find('}', i + 2);
            if (close == std::string::npos) throw std::invalid_argument("TypeKeys: no } in " + keys);
            const std::string name = keys.substr(i + 1, close - i - 1);
            // The loop's own step then goes on with the character behind the closing brace.
            i = close;
            if (name.size() == 1) {
                native::TypeCharacter(static_cast<wchar_t>(name[0]), ctrl, alt, DialogHwnd(dialog));
            } else {
                const unsigned vk = native::VirtualKeyOfName(name);
                // An unknown name stops the test instead of being passed over; keys earlier in the
                // string have been sent by then.
                if (vk == 0) throw std::invalid_argument("TypeKeys: no key " + name);
                native::PressKey(vk, shift, ctrl, alt, DialogHwnd(dialog));
            }
        } else if (shift && c >= 'a' && c <= 'z') {
            // Shift on a letter is expressed by the capital itself, 'd' becoming 'D'.
            native::TypeCharacter(static_cast<wchar_t>(c - 'a' + 'A'), ctrl, alt, DialogHwnd(dialog));
        } else {
            native::TypeCharacter(static_cast<wchar_t>(c), ctrl, alt, DialogHwnd(dialog));
        }
        shift = ctrl = alt = false;
    }
}

int FocusedControl(CDialog& dialog) {
    native::Hwnd focus = native::FocusedWindow();
    if (focus == nullptr) return res::kNoId;
    const auto& controls = Controls(dialog);
    for (std::size_t i = 0; i < controls.size(); ++i) {
        // The template's list and the window's list run in parallel, so one index serves both.
        const int id = dialog.GetTemplate().controls[i].id;
        if (focus == controls[i]) return id;
        // A field of the address control stands for the control.
        if (native::IsAddressControl(controls[i])) {
            for (native::Hwnd field : native::ChildControls(controls[i])) {
                if (field == focus) return id;
            }
        }
    }
    // Reached when the focus is on something that is not one of this dialog's controls, such as
    // the dialog window itself.
    return res::kNoId;
}

void SetClipboardText(const std::string& text) { native::SetClipboardText(text); }

// The edits' own context menus are the system's; the tests that choose
// from them run on Linux only.
bool ChooseFocusMenuEntry(CDialog& /*dialog*/, const std::string& /*text*/) { return false; }

bool TabTo(CDialog& dialog, int nID) {
    // Twice the number of controls leaves room for controls that take more than one Tab. With
    // three controls rounds is 6, and as the loop includes 6 it makes up to seven checks, each
    // followed by a Tab if it fails. A control that already has the focus gets no key at all.
    const std::size_t rounds = 2 * Controls(dialog).size();
    for (std::size_t i = 0; i <= rounds; ++i) {
        if (FocusedControl(dialog) == nID) return true;
        native::PressKey(0x09 /* VK_TAB */, false, false, false, DialogHwnd(dialog));
    }
    return false;
}

// On Windows the window's own menu is the system menu of its title bar.
std::vector<MenuEntry> ContextMenuEntries(CDialog& dialog) {
    std::vector<MenuEntry> entries;
    CMenu* menu = dialog.GetSystemMenu(FALSE);
    if (menu == nullptr || menu->m_hMenu == nullptr) return entries;
    // Read from the system's menu, not from the items CMenu keeps, so entries the system put there
    // itself are listed too.
    for (const native::MenuItem& item : native::MenuItems(menu->m_hMenu)) {
        entries.push_back({item.separator, item.text});
    }
    return entries;
}

// The index counts separators, as in the list from ContextMenuEntries, so a position found there
// can be used here unchanged.
void ChooseContextMenuEntry(CDialog& dialog, int index) {
    CMenu* menu = dialog.GetSystemMenu(FALSE);
    if (menu == nullptr || menu->m_hMenu == nullptr) return;
    const std::vector<native::MenuItem> items = native::MenuItems(menu->m_hMenu);
    // The sign is tested before the cast to an unsigned type, and a separator is refused because
    // it has no command to send.
    if (index < 0 || static_cast<std::size_t>(index) >= items.size() || items[static_cast<std::size_t>(index)].separator) {
        return;
    }
    native::SendSystemCommand(DialogHwnd(dialog), items[static_cast<std::size_t>(index)].id, false);
}

bool IsDefaultButton(CDialog& dialog, int nID) {
    native::Hwnd button = dialog.ControlWidget(nID);
    return button != nullptr && native::IsDefaultButton(button);
}

bool HasPicture(CDialog& dialog, const res::ControlTemplate& control) {
    const auto& controls = Controls(dialog);
    for (std::size_t i = 0; i < controls.size(); ++i) {
        // Compared by address, not by ID, so controls sharing an ID are told apart. The caller
        // must pass the element of this dialog's own template; a copy matches nothing and gives
        // false.
        if (&dialog.GetTemplate().controls[i] == &control) return native::HasPicture(controls[i]);
    }
    return false;
}

std::vector<std::string> ControlTexts(CDialog& dialog) {
    std::vector<std::string> texts;
    for (native::Hwnd control : Controls(dialog)) texts.push_back(native::GetText(control));
    return texts;
}

std::string WindowTitle(CDialog& dialog) { return native::GetText(DialogHwnd(dialog)); }

// The system's edits show their text from its start, scrolled, never elided.
std::string ShownText(CDialog& dialog, int nID) {
    native::Hwnd control = dialog.ControlWidget(nID);
    return control == nullptr ? std::string() : native::GetText(control);
}

std::string ToolTip(CDialog& dialog, int nID) {
    native::Hwnd control = dialog.ControlWidget(nID);
    return control != nullptr ? native::ToolTipText(control) : std::string();
}

std::vector<std::string> ClippedCaptions(CDialog& dialog) {
    std::vector<std::string> clipped;
    for (native::Hwnd control : Controls(dialog)) {
        // Hidden controls are left out, as text nobody sees is not clipped on the screen.
        if (native::IsShown(control) && native::MissingWidth(control) > 0) clipped.push_back(native::GetText(control));
    }
    return clipped;
}

bool HasWindowIcon(CDialog& dialog) { return native::HasWindowIcon(DialogHwnd(dialog)); }

// at() throws std::out_of_range for an index past the last control.
res::PixelRect ControlRect(CDialog& dialog, std::size_t index) { return native::RectInParent(Controls(dialog).at(index)); }

res::PixelRect ClientRect(CDialog& dialog) { return native::ClientRect(DialogHwnd(dialog)); }

std::vector<std::size_t> TabOrder(CDialog& dialog) { return native::TabOrder(DialogHwnd(dialog)); }

}  // namespace kivo::ui::testing
