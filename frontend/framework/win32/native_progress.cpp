// The progress window: a modeless dialog with a line of text and a bar,
// owned by the main window, which is disabled while it is open; and the
// window thread's message loop while the operation runs on a worker.
#include <windows.h>
#include <commctrl.h>

#include "frontend/framework/win32/native_text.h"
#include "frontend/framework/win32/native_ui.h"

namespace kivo::ui::native {

namespace {
HWND H(Hwnd w) { return static_cast<HWND>(w); }

constexpr UINT kWakeMessage = WM_APP + 0x4B;
constexpr int kTextId = 100;
constexpr int kBarId = 101;
constexpr int kWidthDu = 200;
constexpr int kHeightDu = 44;

struct ProgressState {
    std::function<void()>* on_wake = nullptr;
};

INT_PTR CALLBACK ProgressProc(HWND hwnd, UINT message, WPARAM /*wParam*/, LPARAM lParam) {
    switch (message) {
        case WM_INITDIALOG: {
            SetWindowLongPtrW(hwnd, DWLP_USER, lParam);
            RECT text{6, 6, kWidthDu - 6, 16};
            RECT bar{6, 22, kWidthDu - 6, 34};
            MapDialogRect(hwnd, &text);
            MapDialogRect(hwnd, &bar);
            HWND label = CreateWindowExW(0, WC_STATICW, L"", WS_CHILD | WS_VISIBLE | SS_LEFT | SS_NOPREFIX, text.left,
                                         text.top, text.right - text.left, text.bottom - text.top, hwnd,
                                         reinterpret_cast<HMENU>(static_cast<INT_PTR>(kTextId)),
                                         GetModuleHandleW(nullptr), nullptr);
            SendMessageW(label, WM_SETFONT, SendMessageW(hwnd, WM_GETFONT, 0, 0), FALSE);
            CreateWindowExW(0, PROGRESS_CLASSW, L"", WS_CHILD | WS_VISIBLE, bar.left, bar.top, bar.right - bar.left,
                            bar.bottom - bar.top, hwnd, reinterpret_cast<HMENU>(static_cast<INT_PTR>(kBarId)),
                            GetModuleHandleW(nullptr), nullptr);
            return FALSE;
        }
        case WM_COMMAND:
            return TRUE;  // Esc and Enter do not close it
        case WM_SETCURSOR:
            SetCursor(LoadCursorW(nullptr, IDC_WAIT));
            SetWindowLongPtrW(hwnd, DWLP_MSGRESULT, TRUE);
            return TRUE;
        case kWakeMessage: {
            auto* state = reinterpret_cast<ProgressState*>(GetWindowLongPtrW(hwnd, DWLP_USER));
            if (state != nullptr && state->on_wake != nullptr && *state->on_wake) (*state->on_wake)();
            return TRUE;
        }
        default:
            return FALSE;
    }
}

void Words(std::vector<std::uint16_t>& w, const std::wstring& text) {
    for (wchar_t c : text) w.push_back(static_cast<std::uint16_t>(c));
    w.push_back(0);
}
}  // namespace

Hwnd CreateProgressWindow(Hwnd owner, const std::string& caption, std::function<void()>* on_wake) {
    std::vector<std::uint16_t> w;
    const DWORD style = WS_POPUP | WS_CAPTION | DS_MODALFRAME | DS_SETFONT | DS_CENTER | WS_VISIBLE;
    w.push_back(static_cast<std::uint16_t>(style & 0xFFFF));
    w.push_back(static_cast<std::uint16_t>(style >> 16));
    w.push_back(0);
    w.push_back(0);  // extended style
    w.push_back(0);  // no controls in the template; they are made at WM_INITDIALOG
    w.push_back(0);
    w.push_back(0);
    w.push_back(kWidthDu);
    w.push_back(kHeightDu);
    w.push_back(0);  // menu
    w.push_back(0);  // class
    Words(w, Widen(caption));
    w.push_back(8);
    Words(w, L"MS Shell Dlg");
    auto* state = new ProgressState{on_wake};
    HWND hwnd = CreateDialogIndirectParamW(GetModuleHandleW(nullptr), reinterpret_cast<LPCDLGTEMPLATEW>(w.data()),
                                           H(owner), ProgressProc, reinterpret_cast<LPARAM>(state));
    if (hwnd == nullptr) {
        delete state;
        return nullptr;
    }
    // Modal for the operator: the owner takes no input while this is open.
    if (owner != nullptr) EnableWindow(H(owner), FALSE);
    UpdateWindow(hwnd);
    return hwnd;
}

void DestroyProgressWindow(Hwnd progress, Hwnd owner) {
    HWND hwnd = H(progress);
    auto* state = reinterpret_cast<ProgressState*>(GetWindowLongPtrW(hwnd, DWLP_USER));
    // The owner first, so that the system activates it rather than another
    // program's window when this one goes.
    if (owner != nullptr) EnableWindow(H(owner), TRUE);
    SetWindowLongPtrW(hwnd, DWLP_USER, 0);
    DestroyWindow(hwnd);
    delete state;
}

void SetProgressText(Hwnd progress, const std::string& text) {
    SetDlgItemTextW(H(progress), kTextId, Widen(text).c_str());
}

std::string ProgressText(Hwnd progress) {
    wchar_t text[512] = {};
    GetDlgItemTextW(H(progress), kTextId, text, 512);
    return Narrow(text);
}

void SetProgressBar(Hwnd progress, std::uint64_t done, std::uint64_t total) {
    HWND bar = GetDlgItem(H(progress), kBarId);
    const LONG style = GetWindowLongW(bar, GWL_STYLE);
    if (total == 0) {
        // No end known: the bar runs without one.
        if ((style & PBS_MARQUEE) == 0) SetWindowLongW(bar, GWL_STYLE, style | PBS_MARQUEE);
        SendMessageW(bar, PBM_SETMARQUEE, TRUE, 50);
        return;
    }
    if ((style & PBS_MARQUEE) != 0) {
        SendMessageW(bar, PBM_SETMARQUEE, FALSE, 0);
        SetWindowLongW(bar, GWL_STYLE, style & ~PBS_MARQUEE);
    }
    // In thousandths, so that any size fits the bar's range.
    SendMessageW(bar, PBM_SETRANGE32, 0, 1000);
    SendMessageW(bar, PBM_SETPOS, static_cast<WPARAM>(done >= total ? 1000 : done * 1000 / total), 0);
}

void PostWake(Hwnd progress) { PostMessageW(H(progress), kWakeMessage, 0, 0); }

namespace {
// Keys go through the dialog manager of the dialog they are typed into.
void Deliver(MSG& msg) {
    HWND top = msg.hwnd != nullptr ? GetAncestor(msg.hwnd, GA_ROOT) : nullptr;
    if (top != nullptr && IsDialogMessageW(top, &msg) != FALSE) return;
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
}
}  // namespace

void RunMessageLoopUntil(const std::function<bool()>& done) {
    MSG msg;
    while (!done()) {
        const BOOL got = GetMessageW(&msg, nullptr, 0, 0);
        if (got == 0) {
            // WM_QUIT belongs to the loop outside this one.
            PostQuitMessage(static_cast<int>(msg.wParam));
            return;
        }
        if (got < 0) return;
        Deliver(msg);
    }
}

void PumpMessages() {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE) != FALSE) {
        if (msg.message == WM_QUIT) {
            PostQuitMessage(static_cast<int>(msg.wParam));
            return;
        }
        Deliver(msg);
    }
}

}  // namespace kivo::ui::native
