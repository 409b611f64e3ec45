// The operator's input delivered as the system delivers it, for tests.
#include <windows.h>

#include <algorithm>

#include "frontend/framework/win32/native_input.h"
#include "frontend/framework/win32/native_text.h"

namespace kivo::ui::native {

namespace {
// Plays mouse, keyboard, clipboard and system command input into dialogs. ClickControl finds the
// window under a point before it clicks, and PressKey posts keys to the focused window while
// HeldModifiers alters the keyboard state, pumping messages so that the key is handled before it
// returns. TypeCharacter turns a character into such a key press. Focus and keyboard state belong
// to a thread, so the calls must come from the thread that owns the windows.
HWND H(Hwnd w) { return static_cast<HWND>(w); }

LPARAM KeyLParam(UINT vk, bool up) {
    const UINT scan = MapVirtualKeyW(vk, MAPVK_VK_TO_VSC);
    // Bits 0 to 15 hold the repeat count, 16 to 23 the scan code; a release also sets bits 30 (was
    // down) and 31 (going up). Scan code 0x0F gives 0x000F0001 down and 0xC00F0001 up.
    LPARAM l = 1 | (static_cast<LPARAM>(scan & 0xFF) << 16);
    if (up) l |= (1LL << 30) | (1LL << 31);
    return l;
}

// The modifier keys down in the thread's keyboard state while it lives.
class HeldModifiers {
public:
    HeldModifiers(bool shift, bool ctrl, bool alt) {
        GetKeyboardState(m_saved);
        BYTE state[256];
        std::copy(std::begin(m_saved), std::end(m_saved), std::begin(state));
        const auto hold = [&state](int vk, bool down) {
            // The high bit means the key is down. A modifier not asked for is released, even if it
            // was down before.
            state[vk] = down ? 0x80 : 0;
        };
        // The general and the left-hand key are set together, since code may query either.
        hold(VK_SHIFT, shift);
        hold(VK_LSHIFT, shift);
        hold(VK_CONTROL, ctrl);
        hold(VK_LCONTROL, ctrl);
        hold(VK_MENU, alt);
        hold(VK_LMENU, alt);
        SetKeyboardState(state);
    }
    ~HeldModifiers() { SetKeyboardState(m_saved); }
    // A copy would put the saved state back a second time.
    HeldModifiers(const HeldModifiers&) = delete;
    HeldModifiers& operator=(const HeldModifiers&) = delete;

private:
    BYTE m_saved[256]{};
};
}  // namespace

bool ClickControl(Hwnd control, bool post, int xPercent) {
    HWND target = H(control);
    HWND top = GetAncestor(target, GA_ROOT);
    // A disabled top-level window, such as one behind a modal dialog, takes no clicks.
    if (top == nullptr || IsWindowEnabled(top) == FALSE) return false;
    RECT r{};
    GetWindowRect(target, &r);
    // The right edge lies outside the window, hence the -1: from 10 to 110, 0 percent gives 10 and
    // 100 percent gives 109, the last pixel inside.
    POINT screen{r.left + (r.right - r.left - 1) * xPercent / 100, (r.top + r.bottom) / 2};
    // The system's hit test, from the top-level window down.
    HWND hit = top;
    for (;;) {
        POINT local = screen;
        ScreenToClient(hit, &local);
        // Looks only one level down, so the loop repeats until no deeper child is found. Disabled,
        // hidden and transparent windows are passed over.
        HWND child = ChildWindowFromPointEx(hit, local, CWP_SKIPDISABLED | CWP_SKIPINVISIBLE | CWP_SKIPTRANSPARENT);
        if (child == nullptr || child == hit) break;
        hit = child;
    }
    if (hit == top) return false;
    // A hit inside the target counts, such as a field of an address control; another control lying
    // over it makes the click fail.
    if (hit != target && IsChild(target, hit) == FALSE) return false;
    POINT local = screen;
    ScreenToClient(hit, &local);
    const LPARAM at = MAKELPARAM(local.x, local.y);
    // Posted clicks wait until messages are pumped; sent ones are handled before the call returns,
    // including any modal loop they start.
    if (post) {
        PostMessageW(hit, WM_LBUTTONDOWN, MK_LBUTTON, at);
        PostMessageW(hit, WM_LBUTTONUP, 0, at);
    } else {
        SendMessageW(hit, WM_LBUTTONDOWN, MK_LBUTTON, at);
        SendMessageW(hit, WM_LBUTTONUP, 0, at);
    }
    return true;
}

void PressKey(unsigned vk, bool shift, bool ctrl, bool alt, Hwnd fallback) {
    HWND target = GetFocus();
    if (target == nullptr) target = H(fallback);
    if (target == nullptr) return;
    // Lives to the end of the function, so both the press and the release are pumped with the
    // modifiers held.
    const HeldModifiers held(shift, ctrl, alt);
    const UINT down = alt ? WM_SYSKEYDOWN : WM_KEYDOWN;
    const UINT up = alt ? WM_SYSKEYUP : WM_KEYUP;
    PostMessageW(target, down, vk, KeyLParam(vk, false));
    PumpMessages();
    // The key's release goes to where the focus is now.
    HWND now = GetFocus();
    PostMessageW(now != nullptr ? now : target, up, vk, KeyLParam(vk, true));
    PumpMessages();
}

void TypeCharacter(wchar_t c, bool ctrl, bool alt, Hwnd fallback) {
    // The low byte is the key; the high byte holds shift (0x100), ctrl (0x200) and alt (0x400).
    // 0x141 is key 0x41 with shift. A character the keyboard layout lacks gives -1 and nothing is
    // pressed.
    const SHORT key = VkKeyScanW(c);
    if (key == -1) return;
    PressKey(static_cast<unsigned>(key & 0xFF), (key & 0x100) != 0, ctrl || (key & 0x200) != 0,
             alt || (key & 0x400) != 0, fallback);
}

// Matches the exact upper-case names and returns 0 for an unknown one.
unsigned VirtualKeyOfName(const std::string& name) {
    struct Named {
        const char* name;
        unsigned vk;
    };
    static const Named kKeys[] = {
        {"TAB", VK_TAB},   {"BS", VK_BACK},     {"BACKSPACE", VK_BACK}, {"LEFT", VK_LEFT},     {"RIGHT", VK_RIGHT},
        {"UP", VK_UP},     {"DOWN", VK_DOWN},   {"HOME", VK_HOME},      {"END", VK_END},       {"DEL", VK_DELETE},
        {"DELETE", VK_DELETE}, {"ENTER", VK_RETURN}, {"ESC", VK_ESCAPE}, {"F4", VK_F4},        {"SPACE", VK_SPACE},
    };
    for (const Named& k : kKeys) {
        if (name == k.name) return k.vk;
    }
    return 0;
}

bool ShowActive(Hwnd dialog) {
    HWND hwnd = H(dialog);
    ShowWindow(hwnd, SW_SHOW);
    SetForegroundWindow(hwnd);
    SetActiveWindow(hwnd);
    PumpMessages();
    // Focus already inside the dialog is left where it is.
    if (GetFocus() == nullptr || GetAncestor(GetFocus(), GA_ROOT) != hwnd) {
        // The dialog manager's first control, as activation gives it.
        if (HWND first = GetNextDlgTabItem(hwnd, nullptr, FALSE)) SendMessageW(hwnd, WM_NEXTDLGCTL,
                                                                               reinterpret_cast<WPARAM>(first), TRUE);
    }
    return GetActiveWindow() == hwnd;
}

void SendSystemCommand(Hwnd window, unsigned id, bool post) {
    if (post) {
        PostMessageW(H(window), WM_SYSCOMMAND, id, 0);
    } else {
        SendMessageW(H(window), WM_SYSCOMMAND, id, 0);
        PumpMessages();
    }
}

void ReplaceEditText(Hwnd edit, const std::string& text) {
    // 0 to -1 selects the whole text, so the replacement takes the place of all of it; TRUE below
    // lets the edit undo it.
    SendMessageW(H(edit), EM_SETSEL, 0, -1);
    SendMessageW(H(edit), EM_REPLACESEL, TRUE, reinterpret_cast<LPARAM>(Widen(text).c_str()));
}

void SetClipboardText(const std::string& text) {
    const std::wstring wide = Widen(text);
    if (OpenClipboard(nullptr) == FALSE) return;
    EmptyClipboard();
    // CF_UNICODETEXT needs the terminator, so it is counted and copied too.
    const std::size_t bytes = (wide.size() + 1) * sizeof(wchar_t);
    if (HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, bytes)) {
        if (void* p = GlobalLock(memory)) {
            std::copy(wide.c_str(), wide.c_str() + wide.size() + 1, static_cast<wchar_t*>(p));
            GlobalUnlock(memory);
            // On success the clipboard owns the memory and it must not be freed here; only a
            // refused block is.
            if (SetClipboardData(CF_UNICODETEXT, memory) == nullptr) GlobalFree(memory);
        } else {
            GlobalFree(memory);
        }
    }
    CloseClipboard();
}

// The results are indexes into the list ChildControls returns, in the order the Tab key visits
// them.
std::vector<std::size_t> TabOrder(Hwnd dialog) {
    const std::vector<Hwnd> controls = ChildControls(dialog);
    std::vector<std::size_t> order;
    HWND first = GetNextDlgTabItem(H(dialog), nullptr, FALSE);
    HWND at = first;
    // The walk normally ends when it wraps round to the first control; the count bounds it if it
    // never gets back there.
    while (at != nullptr && order.size() <= controls.size()) {
        const auto it = std::find(controls.begin(), controls.end(), static_cast<Hwnd>(at));
        if (it != controls.end()) order.push_back(static_cast<std::size_t>(it - controls.begin()));
        at = GetNextDlgTabItem(H(dialog), at, FALSE);
        if (at == first) break;
    }
    return order;
}

}  // namespace kivo::ui::native
