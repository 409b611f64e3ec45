// Dialogs from the templates of res/, built in memory as the dialog manager
// reads them, created and run by the system; the dialog procedure that
// hands the window's messages to the framework.
#include <windows.h>
#include <commctrl.h>

#include <cstring>

#include "frontend/framework/win32/native_text.h"
#include "frontend/framework/win32/native_ui.h"

namespace kivo::ui::native {

// Converts text between UTF-8 and UTF-16, and turns dialog descriptions into the system's binary
// template, from which modeless or modal dialogs are created. BuildDialogTemplate writes a header
// and then one record for each control, with ClassOf choosing class and styles. The caller's
// DialogEvents travels as the creation parameter to WM_INITDIALOG, where DialogProc stores it in
// the window; later messages reach it from there until WM_DESTROY clears the pointer. It must
// therefore outlive the window. The wait cursor flag is shared by all these dialogs.
std::wstring Widen(const std::string& text) {
    // The conversion call treats a length of 0 as an error, so empty text returns early. The first
    // call below only measures, and with an explicit length no terminator is counted.
    if (text.empty()) return {};
    const int n = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring out(static_cast<std::size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n);
    return out;
}

std::string Narrow(const std::wstring& text) {
    if (text.empty()) return {};
    const int n = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0,
                                      nullptr, nullptr);
    std::string out(static_cast<std::size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n, nullptr, nullptr);
    return out;
}

// Accepts null as empty text and reads up to the first terminator, which suits the fixed buffers
// filled by the system.
std::string Narrow(const wchar_t* text) { return text == nullptr ? std::string() : Narrow(std::wstring(text)); }

// Counts UTF-16 units, not bytes: "é" is two bytes in UTF-8 but has length 1.
int TextLength(const std::string& text) { return static_cast<int>(Widen(text).size()); }

namespace {

// Set while the wait cursor is on; the dialogs answer WM_SETCURSOR with it.
bool g_waitCursor = false;

// ---- The template in memory --------------------------------------------------
class TemplateWriter {
public:
    void Word(std::uint16_t w) { m_words.push_back(w); }
    // The low word goes first, as the system lays out a DWORD in memory: 0x00010002 becomes
    // 0x0002, 0x0001.
    void Dword(std::uint32_t d) {
        Word(static_cast<std::uint16_t>(d & 0xFFFFu));
        Word(static_cast<std::uint16_t>(d >> 16));
    }
    // Negative values keep their 16-bit two's complement form, so -1 is written as 0xFFFF.
    void Short(int v) { Word(static_cast<std::uint16_t>(static_cast<std::int16_t>(v))); }
    // Writes the terminator too, so an empty text is a single zero word.
    void Text(std::string_view utf8) {
        for (wchar_t c : Widen(std::string(utf8))) Word(static_cast<std::uint16_t>(c));
        Word(0);
    }
    void Ordinal(int id) {
        // 0xFFFF tells the reader that a number follows instead of a string.
        Word(0xFFFF);
        Word(static_cast<std::uint16_t>(id));
    }
    void AlignDword() {
        // The size counts 16-bit words, so an odd one lies off a DWORD boundary: 11 words are 22
        // bytes, and one more word makes 24.
        if (m_words.size() % 2 != 0) Word(0);
    }
    // Empties the writer, so it comes last.
    std::vector<std::uint16_t> Take() { return std::move(m_words); }

private:
    std::vector<std::uint16_t> m_words;
};

// The predefined classes' atoms, as templates name them.
constexpr int kButtonAtom = 0x0080;
constexpr int kEditAtom = 0x0081;
constexpr int kStaticAtom = 0x0082;
constexpr int kComboBoxAtom = 0x0085;

struct ItemClass {
    int atom = 0;           // 0: by name
    const char* name = "";  // the class name when there is no atom
    DWORD style = 0;
    DWORD exStyle = 0;
};

ItemClass ClassOf(const res::ControlTemplate& c) {
    using K = res::ControlKind;
    ItemClass k;
    switch (c.kind) {
        case K::PushButton:
            k = {kButtonAtom, "", BS_PUSHBUTTON | WS_TABSTOP, 0};
            break;
        case K::DefPushButton:
            k = {kButtonAtom, "", BS_DEFPUSHBUTTON | WS_TABSTOP, 0};
            break;
        case K::Edit:
            k = {kEditAtom, "", ES_LEFT | WS_BORDER | WS_TABSTOP, 0};
            if ((c.styles & res::kCsUpperCase) != 0) k.style |= ES_UPPERCASE;
            if ((c.styles & res::kCsAutoHScroll) != 0) k.style |= ES_AUTOHSCROLL;
            if ((c.styles & res::kCsOemConvert) != 0) k.style |= ES_OEMCONVERT;
            break;
        case K::DropDownList:
            k = {kComboBoxAtom, "", CBS_DROPDOWNLIST | WS_TABSTOP, 0};
            // The flag works in reverse: a list is sorted unless the template asks for unsorted.
            if ((c.styles & res::kCsUnsorted) == 0) k.style |= CBS_SORT;
            break;
        case K::IpAddress:
            // This class has no atom and goes into the template by name. StartCommonControls must
            // have registered it before the dialog is created.
            k = {0, "SysIPAddress32", WS_TABSTOP, 0};
            break;
        case K::StaticText:
            k = {kStaticAtom, "", SS_LEFT, 0};
            if ((c.styles & res::kCsCenterVertically) != 0) k.style |= SS_CENTERIMAGE;
            if ((c.styles & res::kCsNoPrefix) != 0) k.style |= SS_NOPREFIX;
            break;
        case K::StaticBitmap:
            // The picture fills the template's rectangle, as the templates
            // were drawn with it.
            k = {kStaticAtom, "", SS_BITMAP | SS_REALSIZECONTROL, 0};
            break;
        case K::StaticIcon:
            k = {kStaticAtom, "", SS_ICON, 0};
            break;
        case K::GroupBox:
            k = {kButtonAtom, "", BS_GROUPBOX, 0};
            break;
    }
    // From here on the styles apply to whatever kind was chosen above.
    if ((c.styles & res::kCsVScroll) != 0) k.style |= WS_VSCROLL;
    if ((c.styles & res::kCsStaticEdge) != 0) k.exStyle |= WS_EX_STATICEDGE;
    if ((c.styles & res::kCsClientEdge) != 0) k.exStyle |= WS_EX_CLIENTEDGE;
    k.style |= WS_CHILD;
    if (c.visible) k.style |= WS_VISIBLE;
    if (!c.enabled) k.style |= WS_DISABLED;
    return k;
}

// The dialog has been shown (WM_SHOWWINDOW, posted back to it).
constexpr UINT kShownNotice = WM_APP + 0x4C;

INT_PTR CALLBACK DialogProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    // Null until WM_INITDIALOG has stored it and again after WM_DESTROY; messages arrive in both
    // spans, hence the null checks.
    auto* events = reinterpret_cast<DialogEvents*>(GetWindowLongPtrW(hwnd, DWLP_USER));
    switch (message) {
        case WM_INITDIALOG:
            // Stored before InitDialog runs, so that messages caused by InitDialog itself already
            // find the events.
            SetWindowLongPtrW(hwnd, DWLP_USER, lParam);
            events = reinterpret_cast<DialogEvents*>(lParam);
            // TRUE lets the dialog manager place the focus; FALSE leaves it where InitDialog put
            // it.
            return events != nullptr && events->InitDialog(hwnd) ? TRUE : FALSE;
        case WM_COMMAND:
            if (events == nullptr) return FALSE;
            // The low word is the id of the control or command, the high word its notification
            // code.
            events->Command(LOWORD(wParam), HIWORD(wParam));
            return TRUE;
        case WM_SYSCOMMAND:
            if (events == nullptr || !events->SysCommand(static_cast<unsigned>(wParam), lParam)) return FALSE;
            // A dialog procedure's TRUE only says the message was handled; the value the sender
            // receives is kept in DWLP_MSGRESULT.
            SetWindowLongPtrW(hwnd, DWLP_MSGRESULT, 0);
            return TRUE;
        case WM_SETCURSOR:
            if (!g_waitCursor) return FALSE;
            SetCursor(LoadCursorW(nullptr, IDC_WAIT));
            // A result of TRUE ends the cursor handling, so the control under the mouse does not
            // put its own cursor back.
            SetWindowLongPtrW(hwnd, DWLP_MSGRESULT, TRUE);
            return TRUE;
        case WM_SHOWWINDOW:
            // Told once the showing is over: the notice comes through the
            // message loop.
            if (wParam != FALSE) PostShownNotice(hwnd);
            return FALSE;
        case kShownNotice:
            if (events != nullptr) events->Shown();
            return TRUE;
        case WM_QUERYDRAGICON:
            // For this message the return value is itself the answer, without DWLP_MSGRESULT.
            return reinterpret_cast<INT_PTR>(SendMessageW(hwnd, WM_GETICON, ICON_BIG, 0));
        case WM_DESTROY:
            ForgetToolTips(hwnd);
            if (events != nullptr) events->Destroyed();
            // Cleared after Destroyed has been told, so messages still coming to the dying window
            // no longer reach the events.
            SetWindowLongPtrW(hwnd, DWLP_USER, 0);
            return FALSE;
        default:
            return FALSE;
    }
}

}  // namespace

void PostShownNotice(Hwnd dialog) { PostMessageW(static_cast<HWND>(dialog), kShownNotice, 0, 0); }

void SetWaitCursor(bool on) {
    // The flag keeps the cursor through later WM_SETCURSOR messages, while the SetCursor calls
    // below change it at once, without waiting for the mouse to move.
    g_waitCursor = on;
    if (on) {
        SetCursor(LoadCursorW(nullptr, IDC_WAIT));
    } else {
        SetCursor(LoadCursorW(nullptr, IDC_ARROW));
    }
}

bool StartCommonControls() {
    INITCOMMONCONTROLSEX icc{};
    icc.dwSize = sizeof icc;
    // ICC_INTERNET_CLASSES brings in the address control; a template naming an unregistered class
    // would fail to create its dialog.
    icc.dwICC = ICC_INTERNET_CLASSES | ICC_PROGRESS_CLASS | ICC_STANDARD_CLASSES;
    return InitCommonControlsEx(&icc) != FALSE;
}

// The order of the writes is the binary format itself: a field moved or left out shifts the
// meaning of everything after it.
std::vector<std::uint16_t> BuildDialogTemplate(const res::DialogTemplate& tmpl, bool visible) {
    TemplateWriter w;
    // DS_SETFONT announces the point size and face name written after the title; without it they
    // would be read as the start of the first control.
    DWORD style = DS_SETFONT;
    if ((tmpl.styles & res::kDsPopup) != 0) style |= WS_POPUP;
    if ((tmpl.styles & res::kDsCaption) != 0) style |= WS_CAPTION;
    if ((tmpl.styles & res::kDsSysMenu) != 0) style |= WS_SYSMENU;
    if ((tmpl.styles & res::kDsModalFrame) != 0) style |= DS_MODALFRAME;
    // Visible at creation only if both the caller and the template want it.
    if (visible && (tmpl.styles & res::kDsVisible) != 0) style |= WS_VISIBLE;
    const DWORD exStyle = (tmpl.styles & res::kDsAppWindow) != 0 ? WS_EX_APPWINDOW : 0;
    w.Dword(style);
    w.Dword(exStyle);
    // Must equal the number of records the loop writes, since the reader relies on it.
    w.Word(static_cast<std::uint16_t>(tmpl.controls.size()));
    w.Short(0);
    w.Short(0);
    w.Short(tmpl.width);
    w.Short(tmpl.height);
    w.Word(0);  // no menu
    w.Word(0);  // the dialog class
    w.Text(tmpl.title);
    w.Word(static_cast<std::uint16_t>(tmpl.font_point_size));
    w.Text(tmpl.font_face);
    for (const res::ControlTemplate& c : tmpl.controls) {
        // Each record has to start on a DWORD boundary, and the texts before it can end on an odd
        // word.
        w.AlignDword();
        const ItemClass k = ClassOf(c);
        w.Dword(k.style);
        w.Dword(k.exStyle);
        w.Short(c.rect.x);
        w.Short(c.rect.y);
        w.Short(c.rect.w);
        w.Short(c.rect.h);
        w.Word(static_cast<std::uint16_t>(c.id));  // -1, the unnamed statics, is 0xFFFF
        if (k.atom != 0) {
            w.Ordinal(k.atom);
        } else {
            w.Text(k.name);
        }
        // A resource number takes the place of the caption, so a control with one has its caption
        // ignored.
        if (c.resource_id != 0) {
            w.Ordinal(c.resource_id);  // the picture's bitmap or icon resource
        } else {
            w.Text(c.caption);
        }
        w.Word(0);  // no creation data
    }
    return w.Take();
}

Hwnd CreateDialogFromTemplate(const res::DialogTemplate& tmpl, Hwnd owner, bool visible, DialogEvents& events) {
    // The words are needed only during the call; the events are used for as long as the window
    // lives.
    const std::vector<std::uint16_t> words = BuildDialogTemplate(tmpl, visible);
    return CreateDialogIndirectParamW(GetModuleHandleW(nullptr), reinterpret_cast<LPCDLGTEMPLATEW>(words.data()),
                                      static_cast<HWND>(owner), DialogProc, reinterpret_cast<LPARAM>(&events));
}

// Returns only when the dialog has ended, with the result given to EndModalDialog, or -1 if it
// could not be created.
std::intptr_t RunDialogFromTemplate(const res::DialogTemplate& tmpl, Hwnd owner, DialogEvents& events) {
    const std::vector<std::uint16_t> words = BuildDialogTemplate(tmpl, true);
    return DialogBoxIndirectParamW(GetModuleHandleW(nullptr), reinterpret_cast<LPCDLGTEMPLATEW>(words.data()),
                                   static_cast<HWND>(owner), DialogProc, reinterpret_cast<LPARAM>(&events));
}

void EndModalDialog(Hwnd dialog, int result) { EndDialog(static_cast<HWND>(dialog), result); }

void DestroyWindowOf(Hwnd window) {
    // The handle may be of a window already destroyed, for instance along with its owner; that and
    // null do nothing.
    if (window != nullptr && IsWindow(static_cast<HWND>(window))) DestroyWindow(static_cast<HWND>(window));
}

// Lists direct children only, in Z order, so the edits inside an address control are not included.
std::vector<Hwnd> ChildControls(Hwnd dialog) {
    std::vector<Hwnd> children;
    for (HWND child = GetWindow(static_cast<HWND>(dialog), GW_CHILD); child != nullptr;
         child = GetWindow(child, GW_HWNDNEXT)) {
        children.push_back(child);
    }
    return children;
}

void DialogBaseUnits(Hwnd dialog, int& cx, int& cy) {
    // A base unit is 4 dialog units wide and 8 high, so mapping a 4 by 8 rectangle gives the size
    // in pixels for this dialog's font.
    RECT r{0, 0, 4, 8};
    MapDialogRect(static_cast<HWND>(dialog), &r);
    cx = r.right;
    cy = r.bottom;
}

std::string DialogFontFace(Hwnd dialog) {
    HWND hwnd = static_cast<HWND>(dialog);
    const auto font = reinterpret_cast<HFONT>(SendMessageW(hwnd, WM_GETFONT, 0, 0));
    HDC dc = GetDC(hwnd);
    const HGDIOBJ old = SelectObject(dc, font != nullptr ? static_cast<HGDIOBJ>(font) : GetStockObject(SYSTEM_FONT));
    wchar_t face[LF_FACESIZE] = {};
    // Asks for the face actually selected into the device context, which may be a substitute for
    // the one the template named.
    GetTextFaceW(dc, LF_FACESIZE, face);
    // The earlier font goes back before the device context is released.
    SelectObject(dc, old);
    ReleaseDC(hwnd, dc);
    return Narrow(face);
}

}  // namespace kivo::ui::native
