// The operator's input as the system delivers it, for the test programs
// (library kivo_framework_testing): clicks and keys posted to the control
// the system would give them to, and what the screen shows of a control.
// Standard types only, as native_ui.h.
#pragma once

#include <string>
#include <vector>

#include "frontend/framework/win32/native_ui.h"

namespace kivo::ui::native {

// A left click on the control, at mid height and `xPercent` of the way
// from its leftmost pixel (0) to its rightmost (100; 50: its middle). The system gives a click to
// the window under the pointer that is shown and enabled, and nothing to a
// window disabled or behind a disabled top-level window: the click goes to
// whichever control the system's own hit test finds there (the deepest
// child), as a button press and release. False when it found no control
// that takes the click (a disabled or hidden one, or a disabled window).
// `post`: queued, delivered by the next PumpMessages.
bool ClickControl(Hwnd control, bool post, int xPercent = 50);

// A key pressed and released, to the window with the keyboard focus (or
// `fallback` when none has it), with the modifier keys held down in the
// thread's keyboard state meanwhile; the dialog manager sees it first, as
// in any message loop. `c`: a character, found on the keyboard as its key
// and shift state.
void PressKey(unsigned vk, bool shift, bool ctrl, bool alt, Hwnd fallback);
void TypeCharacter(wchar_t c, bool ctrl, bool alt, Hwnd fallback);
unsigned VirtualKeyOfName(const std::string& name);  // "TAB", "LEFT", ...; 0 when unknown

// Shows the dialog and makes it the active window; false when it did not
// become active.
bool ShowActive(Hwnd dialog);
// The system command as the title bar's buttons and menu send it.
void SendSystemCommand(Hwnd window, unsigned id, bool post);
// Replaces an edit's whole text as a paste over a selection does.
void ReplaceEditText(Hwnd edit, const std::string& text);
void SetClipboardText(const std::string& text);

// The dialog's controls in the order Tab visits them, as indexes into
// ChildControls; the first is the first control that takes the focus.
std::vector<std::size_t> TabOrder(Hwnd dialog);

}  // namespace kivo::ui::native
