// The version, window messages, time and the generator. The version and time
// records go to the system as they are (their layouts are checked here).
#include <cstddef>

#include "platform/win32/native_process.h"
#include "platform/win32/win32_backend.h"

namespace win {

Backend& DefaultBackend() {
    static win32::Win32Backend backend;
    return backend;
}

namespace win32 {

static_assert(sizeof(OSVERSIONINFOA) == native::kVersionInfoSize);
static_assert(sizeof(OSVERSIONINFOEXA) == native::kVersionInfoExSize);
static_assert(offsetof(OSVERSIONINFOA, dwPlatformId) == native::kVersionPlatformId);
static_assert(offsetof(OSVERSIONINFOEXA, wServicePackMajor) == native::kVersionServicePackMajor);
static_assert(offsetof(OSVERSIONINFOEXA, wProductType) == native::kVersionProductType);
static_assert(sizeof(SYSTEMTIME) == native::kSystemTimeSize);
static_assert(offsetof(SYSTEMTIME, wMilliseconds) == native::kSystemTimeSize - sizeof(WORD));

BOOL Win32Backend::GetVersionExA(OSVERSIONINFOA* lpVersionInformation) {
    return Kept(native::GetVersionRecord(lpVersionInformation) ? TRUE : FALSE);
}

LRESULT Win32Backend::SendMessageA(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam) {
    if (hWnd == nullptr) {
        // The engine's socket notification goes to no window: the controller
        // is handed none.
        SetLastError(ERROR_INVALID_HANDLE);
        return 0;
    }
    return Kept(native::SendWindowMessage(hWnd, Msg, wParam, lParam));
}

void Win32Backend::Sleep(DWORD dwMilliseconds) {
    native::SleepFor(dwMilliseconds);
}

DWORD Win32Backend::GetTickCount() {
    return native::TickCount();
}

void Win32Backend::GetLocalTime(SYSTEMTIME* lpSystemTime) {
    native::LocalTime(lpSystemTime);
}

int Win32Backend::rand() {
    // Ours, not the run-time's: the run-time's generator is per thread, the
    // engine's sequence is per process (and the same on every system).
    std::lock_guard lock(mutex_);
    return random_.Next();
}

}  // namespace win32
}  // namespace win
