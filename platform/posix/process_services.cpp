// What the engine asks of the system that has nothing to do with a device:
// the system's version (which decides how the parallel port is driven), window
// messages, and the C run-time's generator (the challenges on the wire).
#include "platform/posix/posix_backend.h"

#include <cstring>

namespace win::posix {

BOOL PosixBackend::GetVersionExA(OSVERSIONINFOA* lpVersionInformation) {
    if (lpVersionInformation == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    const DWORD size = lpVersionInformation->dwOSVersionInfoSize;
    if (size != sizeof(OSVERSIONINFOA) && size != sizeof(OSVERSIONINFOEXA)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // Reported as a current NT system, version 10, so that the parallel port
    // runs with overlapped I/O as it does on current Windows.
    lpVersionInformation->dwMajorVersion = 10;
    lpVersionInformation->dwMinorVersion = 0;
    lpVersionInformation->dwBuildNumber = 19045;
    lpVersionInformation->dwPlatformId = VER_PLATFORM_WIN32_NT;
    std::memset(lpVersionInformation->szCSDVersion, 0, sizeof lpVersionInformation->szCSDVersion);
    if (size == sizeof(OSVERSIONINFOEXA)) {
        auto* ex = reinterpret_cast<OSVERSIONINFOEXA*>(lpVersionInformation);
        ex->wServicePackMajor = 0;
        ex->wServicePackMinor = 0;
        ex->wSuiteMask = 0;
        ex->wProductType = 1;  // workstation
        ex->wReserved = 0;
    }
    SetLastError(ERROR_SUCCESS);
    return TRUE;
}

LRESULT PosixBackend::SendMessageA(HWND /*hWnd*/, UINT /*Msg*/, WPARAM /*wParam*/,
                                   LPARAM /*lParam*/) {
    // No window of this program receives messages through the platform.
    SetLastError(ERROR_INVALID_HANDLE);
    return 0;
}

int PosixBackend::rand() {
    std::lock_guard lock(mutex_);
    return random_.Next();
}

}  // namespace win::posix
