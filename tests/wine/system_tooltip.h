// What the system's tooltip control of a dialog holds and shows, asked with
// its own messages (TTM_GETTOOLINFO, TTM_GETTEXT, TTM_GETCURRENTTOOL); kept
// apart from the tests, which see the framework's names, not <windows.h>.
#pragma once

#include <string>

namespace kivo::test {

// The text of the tool the dialog's tooltip control has for the control
// with this id (a tool on the dialog over the control's rectangle); empty
// when it has none.
std::string RegisteredToolTip(void* dialog, int id);

// Puts the pointer at the middle of the control, as the mouse would, and
// runs the dialog's messages until the tooltip control shows a tool (at most
// `timeout_ms`): the text it shows, or empty when it showed none.
std::string ShownToolTip(void* dialog, int id, int timeout_ms);

}  // namespace kivo::test
