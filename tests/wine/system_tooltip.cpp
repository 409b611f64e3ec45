/*
 * Finds the tooltip control that a dialog owns and asks it for texts, either the one registered
 * for a control or the one on display. Both public functions look among the windows of the calling
 * thread, so they must run on the dialog's thread. ShownToolTip also moves the real pointer and
 * runs that thread's message loop while it waits.
 */
#include "tests/wine/system_tooltip.h"

#include <windows.h>
#include <commctrl.h>

#include <vector>

namespace kivo::test {
namespace {

// Carries the owner into the enumeration callback and the match back out, through its one LPARAM.
struct Search {
    HWND owner = nullptr;
    HWND found = nullptr;
};

BOOL CALLBACK FindToolTips(HWND window, LPARAM param) {
    auto* search = reinterpret_cast<Search*>(param);
    wchar_t name[64] = {};
    GetClassNameW(window, name, 64);
    // The owner is compared as well, since a thread can have tooltip controls of several windows.
    if (lstrcmpiW(name, TOOLTIPS_CLASSW) == 0 && GetWindow(window, GW_OWNER) == search->owner) {
        search->found = window;
        // FALSE ends the enumeration at the first match.
        return FALSE;
    }
    return TRUE;
}

// The tooltip control the dialog owns, found as any program would find it.
HWND ToolTipsOf(HWND dialog) {
    Search search{dialog, nullptr};
    EnumThreadWindows(GetCurrentThreadId(), FindToolTips, reinterpret_cast<LPARAM>(&search));
    return search.found;
}

std::string Narrow(const wchar_t* text) {
    const int n = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    // The count includes the terminator, so 1 means empty text and 0 a failure. L"OK" gives 3 and
    // a string of 2.
    if (n <= 1) return {};
    std::string out(static_cast<std::size_t>(n - 1), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), n, nullptr, nullptr);
    return out;
}

}  // namespace

std::string RegisteredToolTip(void* dialog_handle, int id) {
    HWND dialog = static_cast<HWND>(dialog_handle);
    HWND tips = ToolTipsOf(dialog);
    if (tips == nullptr) return {};
    TOOLINFOW tool{};
    tool.cbSize = sizeof tool;
    tool.hwnd = dialog;
    tool.uId = static_cast<UINT_PTR>(id);
    // A tool is identified by its window and id together; the call fills in its rectangle.
    if (SendMessageW(tips, TTM_GETTOOLINFOW, 0, reinterpret_cast<LPARAM>(&tool)) == FALSE) return {};
    // The tool covers the control where it is now.
    RECT control{};
    GetWindowRect(GetDlgItem(dialog, id), &control);
    // The tool's rectangle is in the dialog's client coordinates, so both corners of the screen
    // rectangle are converted before the comparison.
    MapWindowPoints(nullptr, dialog, reinterpret_cast<POINT*>(&control), 2);
    if (!EqualRect(&control, &tool.rect)) return "(the tool is not over the control)";
    std::vector<wchar_t> text(1024, L'\0');
    tool.lpszText = text.data();
    SendMessageW(tips, TTM_GETTEXTW, text.size(), reinterpret_cast<LPARAM>(&tool));
    // Ends the text inside the buffer even if it was filled to the last character.
    text.back() = L'\0';
    return Narrow(text.data());
}

std::string ShownToolTip(void* dialog_handle, int id, int timeout_ms) {
    HWND dialog = static_cast<HWND>(dialog_handle);
    HWND tips = ToolTipsOf(dialog);
    if (tips == nullptr) return {};
    RECT control{};
    GetWindowRect(GetDlgItem(dialog, id), &control);
    const POINT centre{(control.left + control.right) / 2, (control.top + control.bottom) / 2};
    SetCursorPos(centre.x, centre.y);
    // The mouse's move reaches the window under the pointer (the dialog, over
    // a disabled control) through the message loop.
    POINT client = centre;
    ScreenToClient(dialog, &client);
    PostMessageW(dialog, WM_MOUSEMOVE, 0, MAKELPARAM(client.x, client.y));
    const DWORD start = GetTickCount();
    // The unsigned difference stays right when the tick count wraps: from 0xFFFFFFF0 to 0x10 is 32
    // ms.
    while (GetTickCount() - start < static_cast<DWORD>(timeout_ms)) {
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
        if (IsWindowVisible(tips)) {
            std::vector<wchar_t> text(1024, L'\0');
            TOOLINFOW tool{};
            tool.cbSize = sizeof tool;
            tool.lpszText = text.data();
            // Fills in the window and id of the tool on display, which the text request below
            // needs.
            if (SendMessageW(tips, TTM_GETCURRENTTOOLW, 0, reinterpret_cast<LPARAM>(&tool)) == FALSE) return {};
            SendMessageW(tips, TTM_GETTEXTW, text.size(), reinterpret_cast<LPARAM>(&tool));
            text.back() = L'\0';
            return Narrow(text.data());
        }
        // Sleeps until a message comes or 50 ms pass, so that visibility is checked again without
        // a busy loop.
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 50, QS_ALLINPUT);
    }
    return {};
}

}  // namespace kivo::test
