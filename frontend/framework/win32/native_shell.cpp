// What the window asks of the system beyond its controls: the system menu,
// the window's icon, message boxes, the open-file dialog, timers, and a
// picture of a window as the screen shows it.
#include <windows.h>
#include <commdlg.h>

#include <cstdio>
#include <map>
#include <memory>

#include "frontend/framework/win32/native_text.h"
#include "frontend/framework/win32/native_ui.h"

namespace kivo::ui::native {

namespace {
HWND H(Hwnd w) { return static_cast<HWND>(w); }
}  // namespace

Hmenu SystemMenuOf(Hwnd window) { return GetSystemMenu(H(window), FALSE); }

bool AppendMenuItem(Hmenu menu, bool separator, unsigned id, const std::string& text) {
    if (separator) return AppendMenuW(static_cast<HMENU>(menu), MF_SEPARATOR, 0, nullptr) != FALSE;
    return AppendMenuW(static_cast<HMENU>(menu), MF_STRING, id, Widen(text).c_str()) != FALSE;
}

std::vector<MenuItem> MenuItems(Hmenu menu) {
    std::vector<MenuItem> items;
    const int count = GetMenuItemCount(static_cast<HMENU>(menu));
    for (int i = 0; i < count; ++i) {
        wchar_t text[256] = {};
        MENUITEMINFOW info{};
        info.cbSize = sizeof info;
        info.fMask = MIIM_FTYPE | MIIM_ID | MIIM_STRING;
        info.dwTypeData = text;
        info.cch = 255;
        GetMenuItemInfoW(static_cast<HMENU>(menu), static_cast<UINT>(i), TRUE, &info);
        MenuItem item;
        item.separator = (info.fType & MFT_SEPARATOR) != 0;
        item.id = info.wID;
        if (!item.separator) item.text = Narrow(text);
        items.push_back(item);
    }
    return items;
}

namespace {

// A handle this file opened, closed when it goes.
struct OwnedHandle {
    HANDLE handle;
    explicit OwnedHandle(HANDLE h) : handle(h) {}
    OwnedHandle(const OwnedHandle&) = delete;
    OwnedHandle& operator=(const OwnedHandle&) = delete;
    ~OwnedHandle() {
        if (handle != INVALID_HANDLE_VALUE) CloseHandle(handle);
    }
};

// Writes the text to a handle: a console takes UTF-16, a file or pipe the
// UTF-8 bytes. Lines end in CR LF, as the console and Windows' tools expect.
bool WriteTextTo(HANDLE handle, const std::string& text) {
    std::string lines;
    for (const char c : text) {
        if (c == '\n') lines += '\r';
        lines += c;
    }
    DWORD mode = 0;
    DWORD written = 0;
    if (GetConsoleMode(handle, &mode) != 0) {
        const std::wstring wide = Widen(lines);
        return WriteConsoleW(handle, wide.c_str(), static_cast<DWORD>(wide.size()), &written, nullptr) != FALSE;
    }
    return WriteFile(handle, lines.data(), static_cast<DWORD>(lines.size()), &written, nullptr) != FALSE &&
           written == lines.size();
}

}  // namespace

void ShowCommandLineText(const std::string& text, bool error, const std::string& caption) {
    // A starter that redirected the output (a script's pipe or file) gave
    // the handle: the text goes there.
    const HANDLE given = GetStdHandle(error ? STD_ERROR_HANDLE : STD_OUTPUT_HANDLE);
    if (given != nullptr && given != INVALID_HANDLE_VALUE && GetFileType(given) != FILE_TYPE_UNKNOWN &&
        WriteTextTo(given, text)) {
        return;
    }
    // Started from a console (cmd.exe, PowerShell): its window shows the
    // text. cmd.exe does not wait for a window program, so its prompt may
    // come first: a line break sets the text apart.
    if (AttachConsole(ATTACH_PARENT_PROCESS) != FALSE) {
        bool shown = false;
        {
            const OwnedHandle console(CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE,
                                                  FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0,
                                                  nullptr));
            shown = console.handle != INVALID_HANDLE_VALUE && WriteTextTo(console.handle, "\n" + text);
        }
        FreeConsole();
        if (shown) return;
    }
    // From Explorer or a shortcut: a message box.
    MessageBoxW(nullptr, Widen(text).c_str(), Widen(caption).c_str(),
                MB_OK | (error ? MB_ICONERROR : MB_ICONINFORMATION));
}

void SetWindowIcon(Hwnd window, int resource_id, bool big) {
    const int cx = GetSystemMetrics(big ? SM_CXICON : SM_CXSMICON);
    const int cy = GetSystemMetrics(big ? SM_CYICON : SM_CYSMICON);
    // Shared: the system keeps the icon for the life of the module.
    HANDLE icon = LoadImageW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(resource_id), IMAGE_ICON, cx, cy,
                             LR_SHARED);
    SendMessageW(H(window), WM_SETICON, big ? ICON_BIG : ICON_SMALL, reinterpret_cast<LPARAM>(icon));
}

bool HasWindowIcon(Hwnd window) {
    return SendMessageW(H(window), WM_GETICON, ICON_BIG, 0) != 0 ||
           SendMessageW(H(window), WM_GETICON, ICON_SMALL, 0) != 0;
}

int ShowMessageBox(Hwnd owner, const std::string& text, const std::string& caption, unsigned type) {
    const int answer = MessageBoxW(H(owner), Widen(text).c_str(), Widen(caption).c_str(), type);
    return answer;
}

bool ChooseFileToOpen(Hwnd owner, const std::vector<FileFilter>& filters, unsigned filter_index, unsigned flags,
                      std::string& path) {
    // "description\0patterns\0...\0\0"
    std::wstring filter;
    for (const FileFilter& f : filters) {
        filter += Widen(f.description);
        filter += L'\0';
        filter += Widen(f.patterns);
        filter += L'\0';
    }
    filter += L'\0';
    // The whole path however long it is: a buffer of the system's longest.
    std::wstring file(32768, L'\0');
    OPENFILENAMEW ofn{};
    ofn.lStructSize = sizeof ofn;
    ofn.hwndOwner = H(owner);
    ofn.lpstrFilter = filter.c_str();
    ofn.nFilterIndex = filter_index;
    ofn.lpstrFile = file.data();
    ofn.nMaxFile = static_cast<DWORD>(file.size());
    ofn.Flags = flags | OFN_EXPLORER;
    if (GetOpenFileNameW(&ofn) == FALSE) return false;
    path = Narrow(file.c_str());
    return true;
}

namespace {
std::map<UINT_PTR, std::function<void()>>& Timers() {
    static std::map<UINT_PTR, std::function<void()>> timers;
    return timers;
}

void CALLBACK TimerFired(HWND hwnd, UINT /*message*/, UINT_PTR id, DWORD /*time*/) {
    KillTimer(hwnd, id);
    auto& timers = Timers();
    const auto it = timers.find(id);
    if (it == timers.end()) return;
    const std::function<void()> fn = std::move(it->second);
    timers.erase(it);
    fn();
}
}  // namespace

void AfterDelay(Hwnd window, unsigned ms, std::function<void()> fn) {
    static UINT_PTR next = 0x4B00;
    const UINT_PTR id = ++next;
    Timers()[id] = std::move(fn);
    SetTimer(H(window), id, ms, TimerFired);
}

bool SaveWindowPicture(Hwnd window, const std::string& path) {
    RECT r{};
    if (GetWindowRect(H(window), &r) == FALSE) return false;
    const int w = r.right - r.left;
    const int h = r.bottom - r.top;
    HDC screen = GetDC(nullptr);
    HDC mem = CreateCompatibleDC(screen);
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = w;
    info.bmiHeader.biHeight = h;  // bottom-up, as the file keeps it
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 24;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    HBITMAP bitmap = CreateDIBSection(screen, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    bool ok = false;
    if (bitmap != nullptr) {
        const HGDIOBJ old = SelectObject(mem, bitmap);
        BitBlt(mem, 0, 0, w, h, screen, r.left, r.top, SRCCOPY);
        GdiFlush();
        SelectObject(mem, old);
        const DWORD stride = (static_cast<DWORD>(w) * 3 + 3) & ~3u;
        const DWORD size = stride * static_cast<DWORD>(h);
        BITMAPFILEHEADER head{};
        head.bfType = 0x4D42;
        head.bfOffBits = sizeof head + sizeof info.bmiHeader;
        head.bfSize = head.bfOffBits + size;
        info.bmiHeader.biSizeImage = size;
        if (FILE* f = _wfopen(Widen(path).c_str(), L"wb")) {
            ok = std::fwrite(&head, sizeof head, 1, f) == 1 &&
                 std::fwrite(&info.bmiHeader, sizeof info.bmiHeader, 1, f) == 1 &&
                 std::fwrite(bits, 1, size, f) == size;
            ok = std::fclose(f) == 0 && ok;
        }
        DeleteObject(bitmap);
    }
    DeleteDC(mem);
    ReleaseDC(nullptr, screen);
    return ok;
}

}  // namespace kivo::ui::native
