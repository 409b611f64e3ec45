// UTF-8, the framework's strings, to and from UTF-16, the system's wide
// calls'. Private to the native_*.cpp files.
#pragma once

#include <string>

namespace kivo::ui::native {

std::wstring Widen(const std::string& text);
std::string Narrow(const std::wstring& text);
std::string Narrow(const wchar_t* text);
// A window's whole text, as the system holds it. `window` is its HWND.
std::wstring WindowTextOf(void* window);

}  // namespace kivo::ui::native
