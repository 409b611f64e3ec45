// The dialog's layout at chosen base units, what a control lacks to show
// its text whole in the font the dialog manager gave it, and the address
// control's fields.
#include <windows.h>
#include <commctrl.h>

#include <algorithm>
#include <array>
#include <string>

#include "frontend/framework/win32/native_text.h"
#include "frontend/framework/win32/native_ui.h"

namespace kivo::ui::native {

namespace {
HWND H(Hwnd w) { return static_cast<HWND>(w); }

bool ClassIs(HWND hwnd, const wchar_t* name) {
    wchar_t cls[64] = {};
    GetClassNameW(hwnd, cls, 64);
    return lstrcmpiW(cls, name) == 0;
}

// A caption as shown: '&' marks a mnemonic, "&&" shows one ampersand.
std::wstring WithoutMnemonics(const std::wstring& caption) {
    std::wstring shown;
    for (std::size_t i = 0; i < caption.size(); ++i) {
        if (caption[i] == L'&') {
            if (i + 1 < caption.size() && caption[i + 1] == L'&') {
                shown += L'&';
                ++i;
            }
            continue;
        }
        shown += caption[i];
    }
    return shown;
}

// Measures texts in the font a window draws with.
class WindowFontDc {
public:
    explicit WindowFontDc(HWND hwnd) : m_hwnd(hwnd), m_dc(GetDC(hwnd)) {
        const auto font = reinterpret_cast<HFONT>(SendMessageW(hwnd, WM_GETFONT, 0, 0));
        m_old = SelectObject(m_dc, font != nullptr ? static_cast<HGDIOBJ>(font) : GetStockObject(SYSTEM_FONT));
    }
    ~WindowFontDc() {
        SelectObject(m_dc, m_old);
        ReleaseDC(m_hwnd, m_dc);
    }
    WindowFontDc(const WindowFontDc&) = delete;
    WindowFontDc& operator=(const WindowFontDc&) = delete;

    int Width(const std::wstring& text) const {
        SIZE size{};
        GetTextExtentPoint32W(m_dc, text.c_str(), static_cast<int>(text.size()), &size);
        return size.cx;
    }
    // The widest run of three equal digits: a field holds three.
    int ThreeDigitsWidth() const {
        int widest = 0;
        for (wchar_t d = L'0'; d <= L'9'; ++d) widest = std::max(widest, Width(std::wstring(3, d)));
        return widest;
    }

private:
    HWND m_hwnd;
    HDC m_dc;
    HGDIOBJ m_old;
};

int ClientWidth(HWND hwnd) {
    RECT r{};
    GetClientRect(hwnd, &r);
    return r.right - r.left;
}

// The room an edit gives its text: its formatting rectangle, inside the
// margins.
int EditTextRoom(HWND edit) {
    RECT r{};
    SendMessageW(edit, EM_GETRECT, 0, reinterpret_cast<LPARAM>(&r));
    return r.right - r.left;
}

std::array<HWND, 4> FieldsOf(HWND control) {
    std::array<HWND, 4> fields{};
    std::size_t i = 0;
    for (HWND child = GetWindow(control, GW_CHILD); child != nullptr && i < fields.size();
         child = GetWindow(child, GW_HWNDNEXT)) {
        fields[i++] = child;
    }
    return fields;
}

// The address control draws a sunken edge inside its client area and a dot
// between two fields; the rest of its width is the four fields'.
struct AddressGeometry {
    int edge = 2;  // the edge's width on each side
    int gap = 0;   // between two fields: the dot and a pixel either side
};

AddressGeometry GeometryOf(HWND control) {
    const WindowFontDc dc(control);
    AddressGeometry g;
    g.gap = dc.Width(L".") + 2;
    return g;
}

// What a field needs beyond its text room (its margins and borders), as the
// field says now.
int FieldOverhead(HWND field) {
    RECT window{};
    GetWindowRect(field, &window);
    return std::max(0, static_cast<int>(window.right - window.left) - EditTextRoom(field));
}

// Pixels the address control lacks to give each field room for three of
// its widest digits.
int AddressMissingWidth(HWND control) {
    const std::array<HWND, 4> fields = FieldsOf(control);
    if (fields[3] == nullptr) return 0;
    const AddressGeometry g = GeometryOf(control);
    int need = 2 * g.edge + 3 * g.gap;
    for (HWND field : fields) {
        const WindowFontDc dc(field);
        need += dc.ThreeDigitsWidth() + FieldOverhead(field);
    }
    return std::max(0, need - ClientWidth(control));
}
}  // namespace

int MissingWidth(Hwnd control) {
    HWND hwnd = H(control);
    if (ClassIs(hwnd, WC_IPADDRESSW)) return AddressMissingWidth(hwnd);
    const LONG style = GetWindowLongW(hwnd, GWL_STYLE);
    int room = ClientWidth(hwnd);
    bool mnemonics = true;
    if (ClassIs(hwnd, WC_BUTTONW)) {
        // A push button's face lies inside its edge and focus frame; a
        // group box's title starts a few pixels in from its left edge.
        room -= (style & 0x0F) == BS_GROUPBOX ? 16 : 2 * GetSystemMetrics(SM_CXEDGE) + 6;
    } else if (ClassIs(hwnd, WC_STATICW)) {
        const LONG type = style & SS_TYPEMASK;
        if (type == SS_BITMAP || type == SS_ICON) return 0;
        mnemonics = (style & SS_NOPREFIX) == 0;
    } else if (ClassIs(hwnd, WC_EDITW)) {
        room = EditTextRoom(hwnd);
        mnemonics = false;
    } else {
        return 0;  // lists and the rest show what they hold their own way
    }
    std::wstring text = WindowTextOf(hwnd);
    if (mnemonics) text = WithoutMnemonics(text);
    if (text.empty()) return 0;
    const WindowFontDc dc(hwnd);
    return std::max(0, dc.Width(text) - room);
}

void PlaceControl(Hwnd control, const res::PixelRect& r) {
    SetWindowPos(H(control), nullptr, r.x, r.y, r.w, r.h, SWP_NOZORDER | SWP_NOACTIVATE);
    FollowToolTip(control);
}

void SetClientSize(Hwnd dialog, int width, int height) {
    HWND hwnd = H(dialog);
    RECT r{0, 0, width, height};
    AdjustWindowRectEx(&r, static_cast<DWORD>(GetWindowLongW(hwnd, GWL_STYLE)), FALSE,
                       static_cast<DWORD>(GetWindowLongW(hwnd, GWL_EXSTYLE)));
    SetWindowPos(hwnd, nullptr, 0, 0, r.right - r.left, r.bottom - r.top,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void AddressLayOutFields(Hwnd control) {
    HWND hwnd = H(control);
    const std::array<HWND, 4> fields = FieldsOf(hwnd);
    if (fields[3] == nullptr) return;
    const AddressGeometry g = GeometryOf(hwnd);
    RECT client{};
    GetClientRect(hwnd, &client);
    const int inner = client.right - client.left - 2 * g.edge;
    const int width = std::max(1, (inner - 3 * g.gap) / 4);
    const int top = client.top + g.edge;
    const int height = std::max(1, static_cast<int>(client.bottom - client.top) - 2 * g.edge);
    for (std::size_t i = 0; i < fields.size(); ++i) {
        const int x = client.left + g.edge + static_cast<int>(i) * (width + g.gap);
        SetWindowPos(fields[i], nullptr, x, top, width, height, SWP_NOZORDER | SWP_NOACTIVATE);
    }
    InvalidateRect(hwnd, nullptr, TRUE);
}

bool AddressShowsWhole(Hwnd control) {
    for (HWND field : FieldsOf(H(control))) {
        if (field == nullptr) return false;
        const std::wstring text = WindowTextOf(field);
        if (text.empty()) continue;
        const WindowFontDc dc(field);
        if (dc.Width(text) > EditTextRoom(field)) return false;
    }
    return true;
}

}  // namespace kivo::ui::native
