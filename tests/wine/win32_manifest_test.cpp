// What the window's application manifest (res/app.manifest.in, linked in
// with kivo_res_images as into kivo.exe) makes of the process, as the
// system applies it: the common controls of version 6, whose controls the
// dialog manager makes, and DPI awareness per monitor. Run by
// window_world.sh as the window's other tests (a button needs the display).
#include <windows.h>
#include <commctrl.h>
#include <shlwapi.h>

#include <gtest/gtest.h>

#include <cwctype>
#include <memory>
#include <string>
#include <type_traits>

namespace {

struct WindowDestroy {
    void operator()(HWND window) const { DestroyWindow(window); }
};
using Window = std::unique_ptr<std::remove_pointer_t<HWND>, WindowDestroy>;

TEST(Win32ManifestTest, TheCommonControlsAreVersionSix) {
    INITCOMMONCONTROLSEX icc{sizeof icc, ICC_STANDARD_CLASSES | ICC_INTERNET_CLASSES};
    ASSERT_TRUE(InitCommonControlsEx(&icc));
    // The library the program was bound to is the side-by-side assembly's
    // (WinSxS\..._microsoft.windows.common-controls_..._6.0...), not the
    // system folder's version 5. (Its DllGetVersion says 6.10 on Windows;
    // wine's says 5.81 in either.)
    HMODULE comctl = GetModuleHandleW(L"comctl32.dll");
    ASSERT_NE(comctl, nullptr);
    wchar_t path[MAX_PATH] = {};
    ASSERT_GT(GetModuleFileNameW(comctl, path, MAX_PATH), 0u);
    std::wstring lower = path;
    for (wchar_t& c : lower) c = static_cast<wchar_t>(towlower(c));
    EXPECT_NE(lower.find(L"\\winsxs\\"), std::wstring::npos) << lower;
    EXPECT_NE(lower.find(L"microsoft.windows.common-controls_6595b64144ccf1df_6.0."), std::wstring::npos) << lower;

    // The system's button class is the one of version 6: it answers
    // BCM_GETIDEALSIZE, which version 5's (user32's) does not know.
    const Window button(CreateWindowExW(0, L"Button", L"F/W1 Download", WS_POPUP | BS_PUSHBUTTON, 0, 0, 10, 10,
                                        nullptr, nullptr, GetModuleHandleW(nullptr), nullptr));
    ASSERT_TRUE(button);
    SIZE ideal{};
    EXPECT_TRUE(SendMessageW(button.get(), BCM_GETIDEALSIZE, 0, reinterpret_cast<LPARAM>(&ideal)));
    EXPECT_GT(ideal.cx, 0);
}

// The system reads the DPI settings from the process's manifest, and the
// window's thread draws per monitor. (Wine takes every program as per
// monitor aware, with a manifest or without; Windows only those that say so.)
TEST(Win32ManifestTest, TheProcessIsDpiAwarePerMonitor) {
    const struct {
        const wchar_t* space;
        const wchar_t* name;
        const wchar_t* value;
    } settings[] = {
        {L"http://schemas.microsoft.com/SMI/2005/WindowsSettings", L"dpiAware", L"true/pm"},
        {L"http://schemas.microsoft.com/SMI/2016/WindowsSettings", L"dpiAwareness", L"PerMonitorV2, PerMonitor"},
    };
    for (const auto& setting : settings) {
        wchar_t value[64] = {};
        SIZE_T written = 0;
        // No context given: the process's default one, from its manifest.
        EXPECT_TRUE(QueryActCtxSettingsW(0, nullptr, setting.space, setting.name, value, 64, &written))
            << GetLastError();
        EXPECT_EQ(std::wstring(value), setting.value);
    }
    EXPECT_EQ(GetAwarenessFromDpiAwarenessContext(GetThreadDpiAwarenessContext()), DPI_AWARENESS_PER_MONITOR_AWARE);
}

}  // namespace
