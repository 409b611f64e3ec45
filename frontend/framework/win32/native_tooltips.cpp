// Tooltips of a dialog's controls: one TOOLTIPS_CLASS window per dialog, and
// per control a tool over the control's rectangle in the dialog (TTF_SUBCLASS
// on the dialog: a disabled control gets no mouse messages, the dialog does,
// and the tooltip says why the control is disabled) and one on the control
// itself, for the time it is enabled.
#include <windows.h>
#include <commctrl.h>

#include <vector>

#include "frontend/framework/win32/native_text.h"
#include "frontend/framework/win32/native_ui.h"

namespace kivo::ui::native {

namespace {

HWND H(Hwnd w) { return static_cast<HWND>(w); }

constexpr wchar_t kToolTipsProperty[] = L"kivo.tooltips";
// Wide enough for a sentence to wrap instead of running off the screen.
constexpr int kMaxTipWidth = 360;

HWND ToolTipsOf(HWND dialog) { return static_cast<HWND>(GetPropW(dialog, kToolTipsProperty)); }

TOOLINFOW ToolOf(HWND control) {
    TOOLINFOW tool{};
    tool.cbSize = sizeof tool;
    tool.uFlags = TTF_SUBCLASS;
    tool.hwnd = GetParent(control);
    tool.uId = static_cast<UINT_PTR>(GetDlgCtrlID(control));
    GetWindowRect(control, &tool.rect);
    MapWindowPoints(nullptr, tool.hwnd, reinterpret_cast<POINT*>(&tool.rect), 2);
    return tool;
}

}  // namespace

void SetToolTip(Hwnd control, const std::string& text) {
    HWND dialog = GetParent(H(control));
    if (dialog == nullptr) return;
    HWND tips = ToolTipsOf(dialog);
    if (tips == nullptr) {
        if (text.empty()) return;
        tips = CreateWindowExW(WS_EX_TOPMOST, TOOLTIPS_CLASSW, nullptr, WS_POPUP | TTS_ALWAYSTIP | TTS_NOPREFIX,
                               CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, dialog, nullptr,
                               GetModuleHandleW(nullptr), nullptr);
        if (tips == nullptr) return;
        SendMessageW(tips, TTM_SETMAXTIPWIDTH, 0, kMaxTipWidth);
        SetPropW(dialog, kToolTipsProperty, tips);
    }
    // Two tools with the same text: over the control's rectangle in the
    // dialog (the dialog has the mouse while the control is disabled), and
    // the control itself (it has the mouse while enabled).
    TOOLINFOW tool = ToolOf(H(control));
    TOOLINFOW own = tool;
    own.uFlags = TTF_SUBCLASS | TTF_IDISHWND;
    own.uId = reinterpret_cast<UINT_PTR>(H(control));
    TOOLINFOW known = tool;
    const bool exists = SendMessageW(tips, TTM_GETTOOLINFOW, 0, reinterpret_cast<LPARAM>(&known)) != FALSE;
    if (text.empty()) {
        if (exists) {
            SendMessageW(tips, TTM_DELTOOLW, 0, reinterpret_cast<LPARAM>(&tool));
            SendMessageW(tips, TTM_DELTOOLW, 0, reinterpret_cast<LPARAM>(&own));
        }
        return;
    }
    std::wstring wide = Widen(text);
    tool.lpszText = wide.data();
    own.lpszText = wide.data();
    const UINT message = exists ? TTM_UPDATETIPTEXTW : TTM_ADDTOOLW;
    SendMessageW(tips, message, 0, reinterpret_cast<LPARAM>(&tool));
    SendMessageW(tips, message, 0, reinterpret_cast<LPARAM>(&own));
    if (exists) SendMessageW(tips, TTM_NEWTOOLRECTW, 0, reinterpret_cast<LPARAM>(&tool));
}

void FollowToolTip(Hwnd control) {
    HWND tips = ToolTipsOf(GetParent(H(control)));
    if (tips == nullptr) return;
    TOOLINFOW tool = ToolOf(H(control));
    SendMessageW(tips, TTM_NEWTOOLRECTW, 0, reinterpret_cast<LPARAM>(&tool));
}

std::string ToolTipText(Hwnd control, res::PixelRect* area) {
    HWND tips = ToolTipsOf(GetParent(H(control)));
    if (tips == nullptr) return {};
    TOOLINFOW tool = ToolOf(H(control));
    if (SendMessageW(tips, TTM_GETTOOLINFOW, 0, reinterpret_cast<LPARAM>(&tool)) == FALSE) return {};
    if (area != nullptr) {
        *area = res::PixelRect{tool.rect.left, tool.rect.top, tool.rect.right - tool.rect.left,
                               tool.rect.bottom - tool.rect.top};
    }
    std::vector<wchar_t> buffer(1024, L'\0');
    tool.lpszText = buffer.data();
    SendMessageW(tips, TTM_GETTEXTW, buffer.size(), reinterpret_cast<LPARAM>(&tool));
    buffer.back() = L'\0';
    return Narrow(buffer.data());
}

std::string ToolTipAtMiddleOf(Hwnd control) {
    HWND dialog = GetParent(H(control));
    HWND tips = ToolTipsOf(dialog);
    if (tips == nullptr) return {};
    const TOOLINFOW where = ToolOf(H(control));
    TTHITTESTINFOW hit{};
    hit.hwnd = dialog;
    hit.pt = POINT{(where.rect.left + where.rect.right) / 2, (where.rect.top + where.rect.bottom) / 2};
    hit.ti.cbSize = sizeof hit.ti;
    if (SendMessageW(tips, TTM_HITTESTW, 0, reinterpret_cast<LPARAM>(&hit)) == FALSE) return {};
    std::vector<wchar_t> buffer(1024, L'\0');
    hit.ti.hwnd = dialog;
    hit.ti.lpszText = buffer.data();
    SendMessageW(tips, TTM_GETTEXTW, buffer.size(), reinterpret_cast<LPARAM>(&hit.ti));
    buffer.back() = L'\0';
    return Narrow(buffer.data());
}

void ForgetToolTips(Hwnd dialog) { RemovePropW(H(dialog), kToolTipsProperty); }

}  // namespace kivo::ui::native
