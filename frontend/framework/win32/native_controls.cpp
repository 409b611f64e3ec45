// Windows and controls through their messages: states, texts, the lists,
// the address control, the edits, pictures and default buttons.
#include <windows.h>
#include <commctrl.h>

#include "frontend/framework/win32/native_text.h"
#include "frontend/framework/win32/native_ui.h"

namespace kivo::ui::native {

namespace {
// Reads and changes windows by Win32 calls and messages, with UTF-8 strings on the callers' side
// and UTF-16 on the system's. SetText and GetText look at the window's class first: address
// controls go to AddressSetText and AddressText, a combo box is read through its selected item,
// and other windows through WindowTextOf. The address functions work either on the packed number
// or on the texts of the child edits. Nothing is remembered between calls.
HWND H(Hwnd w) { return static_cast<HWND>(w); }

// Compares without case, as the system does with class names.
bool ClassIs(Hwnd w, const wchar_t* name) {
    wchar_t cls[64] = {};
    GetClassNameW(H(w), cls, 64);
    return lstrcmpiW(cls, name) == 0;
}

// The four edits of an address control, first field first.
std::vector<HWND> AddressFields(Hwnd control) {
    std::vector<HWND> fields;
    // Walks the direct children in Z order; callers loop over the size of the list.
    for (HWND child = GetWindow(H(control), GW_CHILD); child != nullptr; child = GetWindow(child, GW_HWNDNEXT)) {
        fields.push_back(child);
    }
    return fields;
}
}  // namespace

std::wstring WindowTextOf(void* window) {
    HWND hwnd = static_cast<HWND>(window);
    const int n = GetWindowTextLengthW(hwnd);
    // One unit more than the length leaves room for the terminator. The text is then cut to what
    // was really copied: "abc" gives n = 3, a buffer of 4 and a result of 3, and a failed read
    // gives an empty string.
    std::wstring text(static_cast<std::size_t>(n) + 1, L'\0');
    const int got = GetWindowTextW(hwnd, text.data(), n + 1);
    text.resize(static_cast<std::size_t>(got > 0 ? got : 0));
    return text;
}

// The result is the earlier state, not success: true means the window was disabled before the
// call.
bool SetEnabled(Hwnd window, bool enable) { return EnableWindow(H(window), enable ? TRUE : FALSE) != FALSE; }

bool IsEnabled(Hwnd window) { return IsWindowEnabled(H(window)) != FALSE; }

// Returns whether the window was visible before the call.
bool SetShown(Hwnd window, bool show) { return ShowWindow(H(window), show ? SW_SHOW : SW_HIDE) != FALSE; }

// Tests the window's own style bit, so a control in a hidden dialog still counts as shown.
bool IsShown(Hwnd window) { return (GetWindowLongW(H(window), GWL_STYLE) & WS_VISIBLE) != 0; }

void SetText(Hwnd window, const std::string& text) {
    if (IsAddressControl(window)) {
        AddressSetText(window, text);
        return;
    }
    const std::wstring wide = Widen(text);
    // Only a different text replaces the old one: writing back what the
    // operator is typing must not move the caret or notify a change.
    if (WindowTextOf(H(window)) == wide) return;
    SetWindowTextW(H(window), wide.c_str());
}

std::string GetText(Hwnd window) {
    if (IsAddressControl(window)) return AddressText(window);
    if (IsComboBox(window)) {
        // With nothing selected the index is -1, which gives an empty string.
        const int sel = ComboGetCurSel(window);
        return sel < 0 ? std::string() : ComboGetItem(window, sel);
    }
    return Narrow(WindowTextOf(H(window)));
}

std::string ClassName(Hwnd window) {
    wchar_t cls[64] = {};
    GetClassNameW(H(window), cls, 64);
    return Narrow(cls);
}

int ControlId(Hwnd window) {
    const int id = GetDlgCtrlID(H(window));
    // Templates keep ids in 16 bits, so an id of -1 may come back as 65535; both forms are
    // reported as -1.
    return id == 0xFFFF ? -1 : id;
}

res::PixelRect RectInParent(Hwnd window) {
    RECT r{};
    GetWindowRect(H(window), &r);
    // The rectangle is mapped as two points, from the screen to the parent's client area.
    MapWindowPoints(HWND_DESKTOP, GetParent(H(window)), reinterpret_cast<POINT*>(&r), 2);
    return {r.left, r.top, r.right - r.left, r.bottom - r.top};
}

res::PixelRect ClientRect(Hwnd window) {
    RECT r{};
    GetClientRect(H(window), &r);
    return {r.left, r.top, r.right - r.left, r.bottom - r.top};
}

// Follows parents and not owners: a control leads to its dialog, never on to the dialog's owner.
Hwnd TopLevelOf(Hwnd window) { return window == nullptr ? nullptr : GetAncestor(H(window), GA_ROOT); }

void FocusWindow(Hwnd window) { SetFocus(H(window)); }

Hwnd FocusedWindow() { return GetFocus(); }

bool IsComboBox(Hwnd window) { return ClassIs(window, WC_COMBOBOXW); }

// Returns where the item landed, which in a sorted list need not be the end; negative on failure.
int ComboAddString(Hwnd combo, const std::string& text) {
    const std::wstring wide = Widen(text);
    return static_cast<int>(SendMessageW(H(combo), CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(wide.c_str())));
}

// An index of -1 clears the selection, and the message then answers CB_ERR although it worked.
int ComboSetCurSel(Hwnd combo, int index) {
    return static_cast<int>(SendMessageW(H(combo), CB_SETCURSEL, static_cast<WPARAM>(index), 0));
}

int ComboGetCurSel(Hwnd combo) { return static_cast<int>(SendMessageW(H(combo), CB_GETCURSEL, 0, 0)); }

int ComboGetCount(Hwnd combo) { return static_cast<int>(SendMessageW(H(combo), CB_GETCOUNT, 0, 0)); }

std::string ComboGetItem(Hwnd combo, int index) {
    const LRESULT n = SendMessageW(H(combo), CB_GETLBTEXTLEN, static_cast<WPARAM>(index), 0);
    if (n == CB_ERR) return {};
    // CB_GETLBTEXT also writes a terminator, so the buffer has room for it until the resize drops
    // it.
    std::wstring text(static_cast<std::size_t>(n) + 1, L'\0');
    SendMessageW(H(combo), CB_GETLBTEXT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(text.data()));
    text.resize(static_cast<std::size_t>(n));
    return Narrow(text);
}

bool IsAddressControl(Hwnd window) { return ClassIs(window, WC_IPADDRESSW); }

int AddressGet(Hwnd control, std::uint32_t& address) {
    DWORD value = 0;
    const LRESULT filled = SendMessageW(H(control), IPM_GETADDRESS, 0, reinterpret_cast<LPARAM>(&value));
    address = value;
    return static_cast<int>(filled);
}

void AddressSet(Hwnd control, std::uint32_t address) { SendMessageW(H(control), IPM_SETADDRESS, 0, address); }

void AddressClear(Hwnd control) { SendMessageW(H(control), IPM_CLEARADDRESS, 0, 0); }

bool AddressIsBlank(Hwnd control) { return SendMessageW(H(control), IPM_ISBLANK, 0, 0) != 0; }

// Blank fields keep their dots, so four blank fields read as "..." and not as an empty string.
std::string AddressText(Hwnd control) {
    std::string text;
    const std::vector<HWND> fields = AddressFields(control);
    for (std::size_t i = 0; i < fields.size(); ++i) {
        if (i != 0) text += '.';
        text += Narrow(WindowTextOf(fields[i]));
    }
    return text;
}

void AddressSetText(Hwnd control, const std::string& text) {
    const std::vector<HWND> fields = AddressFields(control);
    std::size_t start = 0;
    for (HWND field : fields) {
        const std::size_t dot = text.find('.', start);
        // For the last part dot is npos and substr stops at the end of the text. A start beyond
        // the size means the parts have run out: "10.1" fills two fields and blanks the rest, and
        // parts beyond the last field are dropped.
        const std::string part = start <= text.size() ? text.substr(start, dot - start) : std::string();
        SetWindowTextW(field, Widen(part).c_str());
        start = dot == std::string::npos ? text.size() + 1 : dot + 1;
    }
}

void AddressTakeDialogFont(Hwnd control) {
    const LRESULT font = SendMessageW(GetParent(H(control)), WM_GETFONT, 0, 0);
    // No font handle means the dialog uses the system font, so the fields stay as they are.
    if (font == 0) return;
    for (HWND field : AddressFields(control)) {
        SendMessageW(field, WM_SETFONT, static_cast<WPARAM>(font), TRUE);
        SendMessageW(field, EM_SETMARGINS, EC_LEFTMARGIN | EC_RIGHTMARGIN, 0);
    }
    AddressLayOutFields(control);
}

// Limits what is typed or pasted; SetText can still store a longer text.
void EditLimitText(Hwnd edit, int chars) { SendMessageW(H(edit), EM_LIMITTEXT, static_cast<WPARAM>(chars), 0); }

bool IsEdit(Hwnd window) { return ClassIs(window, WC_EDITW); }

bool IsDefaultButton(Hwnd window) {
    if (!ClassIs(window, WC_BUTTONW)) return false;
    // The button type is a number in the low four bits, not a set of flags. An automatic check box
    // is 3, which shares a bit with BS_DEFPUSHBUTTON (1), so the whole value is compared.
    return (GetWindowLongW(H(window), GWL_STYLE) & 0x0F) == BS_DEFPUSHBUTTON;
}

bool HasPicture(Hwnd window) {
    if (!ClassIs(window, WC_STATICW)) return false;
    // The static's type is likewise one value under a mask, and it decides which message returns
    // the picture's handle. A picture control with no image set gives false.
    const LONG style = GetWindowLongW(H(window), GWL_STYLE) & SS_TYPEMASK;
    if (style == SS_BITMAP) return SendMessageW(H(window), STM_GETIMAGE, IMAGE_BITMAP, 0) != 0;
    if (style == SS_ICON) return SendMessageW(H(window), STM_GETICON, 0, 0) != 0;
    return false;
}

}  // namespace kivo::ui::native
