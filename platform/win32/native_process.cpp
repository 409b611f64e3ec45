/*
 * Passes the version, clock, delay and message calls straight to the Windows API, casting opaque
 * pointers to the system's record types, while the assertions stop the build if a size or offset
 * that callers rely on no longer matches.
 */
#include "platform/win32/native_process.h"

#include <windows.h>

namespace win::native {

static_assert(sizeof(OSVERSIONINFOA) == kVersionInfoSize);
static_assert(sizeof(OSVERSIONINFOEXA) == kVersionInfoExSize);
static_assert(offsetof(OSVERSIONINFOA, dwPlatformId) == kVersionPlatformId);
static_assert(offsetof(OSVERSIONINFOEXA, wServicePackMajor) == kVersionServicePackMajor);
static_assert(offsetof(OSVERSIONINFOEXA, wProductType) == kVersionProductType);
static_assert(sizeof(SYSTEMTIME) == kSystemTimeSize);

bool GetVersionRecord(void* version) {
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
    return ::GetVersionExA(static_cast<OSVERSIONINFOA*>(version)) != FALSE;
#pragma GCC diagnostic pop
}

void LocalTime(void* system_time) {
    ::GetLocalTime(static_cast<SYSTEMTIME*>(system_time));
}

void SleepFor(std::uint32_t milliseconds) {
    ::Sleep(milliseconds);
}

std::uint32_t TickCount() {
    // The count wraps to zero after about 49.7 days, so intervals need unsigned subtraction.
    return ::GetTickCount();
}

std::intptr_t SendWindowMessage(void* window, std::uint32_t message, std::uintptr_t wparam,
                                std::intptr_t lparam) {
    // Returns only after the window's procedure has handled the message, so the caller can block
    // here.
    return ::SendMessageA(static_cast<HWND>(window), message, wparam, lparam);
}

}  // namespace win::native
