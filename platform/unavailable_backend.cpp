/*
 * Gives each platform call that needs a file, device, library or socket a fixed failure, while the
 * clock, sleep and random calls do real work through the C++ standard library. The refusals mostly
 * go through NotImplemented, which records the error on the backend and hands back the value that
 * the particular call uses for failure. Calls that report a byte count zero it first.
 * DefaultBackend supplies the one shared object, whose only state of its own is the random
 * generator and its mutex.
 */
#include "platform/unavailable_backend.h"

#include <chrono>
#include <ctime>
#include <thread>

namespace win {
namespace {

// Marks the call as one this system does not have, and gives the value the
// call fails with.
template <class T>
T NotImplemented(Backend& backend, T failure) {
    backend.SetLastError(ERROR_CALL_NOT_IMPLEMENTED);
    return failure;
}

}  // namespace

Backend& DefaultBackend() {
    // Built on the first call, which the language makes safe against several threads arriving at
    // once. Later calls return the same object, so its random sequence is shared by all who use
    // it.
    static UnavailableBackend backend;
    return backend;
}

HANDLE UnavailableBackend::CreateFileA(LPCSTR /*lpFileName*/, DWORD /*dwDesiredAccess*/,
                                       DWORD /*dwShareMode*/, void* /*lpSecurityAttributes*/,
                                       DWORD /*dwCreationDisposition*/,
                                       DWORD /*dwFlagsAndAttributes*/, HANDLE /*hTemplateFile*/) {
    // CreateFileA fails with INVALID_HANDLE_VALUE, whereas CreateEventA below fails with null.
    // Callers test for the one that belongs to the call, so the two must not be swapped.
    return NotImplemented(*this, INVALID_HANDLE_VALUE);
}

BOOL UnavailableBackend::ReadFile(HANDLE /*hFile*/, LPVOID /*lpBuffer*/,
                                  DWORD /*nNumberOfBytesToRead*/, LPDWORD lpNumberOfBytesRead,
                                  OVERLAPPED* /*lpOverlapped*/) {
    // The count is cleared before the call fails, so a caller that looks at it without testing the
    // result sees zero bytes rather than an old value. The pointer may be null, as Windows allows
    // for overlapped calls.
    if (lpNumberOfBytesRead != nullptr) {
        *lpNumberOfBytesRead = 0;
    }
    return NotImplemented(*this, FALSE);
}

BOOL UnavailableBackend::WriteFile(HANDLE /*hFile*/, LPCVOID /*lpBuffer*/,
                                   DWORD /*nNumberOfBytesToWrite*/, LPDWORD lpNumberOfBytesWritten,
                                   OVERLAPPED* /*lpOverlapped*/) {
    if (lpNumberOfBytesWritten != nullptr) {
        *lpNumberOfBytesWritten = 0;
    }
    return NotImplemented(*this, FALSE);
}

DWORD UnavailableBackend::GetFileSize(HANDLE /*hFile*/, LPDWORD /*lpFileSizeHigh*/) {
    // On Windows this value can also be the low half of a real size, so careful callers consult
    // the last error as well. The nonzero code set here settles it as a failure.
    return NotImplemented(*this, INVALID_FILE_SIZE);
}

DWORD UnavailableBackend::SetFilePointer(HANDLE /*hFile*/, LONG /*lDistanceToMove*/,
                                         PLONG /*lpDistanceToMoveHigh*/, DWORD /*dwMoveMethod*/) {
    return NotImplemented(*this, INVALID_SET_FILE_POINTER);
}

BOOL UnavailableBackend::CloseHandle(HANDLE /*hObject*/) {
    // Nothing here ever hands out a handle.
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
}

BOOL UnavailableBackend::FlushFileBuffers(HANDLE /*hFile*/) {
    return NotImplemented(*this, FALSE);
}

BOOL UnavailableBackend::GetOverlappedResult(HANDLE /*hFile*/, OVERLAPPED* /*lpOverlapped*/,
                                             LPDWORD lpNumberOfBytesTransferred, BOOL /*bWait*/) {
    if (lpNumberOfBytesTransferred != nullptr) {
        *lpNumberOfBytesTransferred = 0;
    }
    return NotImplemented(*this, FALSE);
}

HANDLE UnavailableBackend::CreateEventA(void* /*lpEventAttributes*/, BOOL /*bManualReset*/,
                                        BOOL /*bInitialState*/, LPCSTR /*lpName*/) {
    return NotImplemented(*this, static_cast<HANDLE>(nullptr));
}

BOOL UnavailableBackend::PurgeComm(HANDLE /*hFile*/, DWORD /*dwFlags*/) {
    return NotImplemented(*this, FALSE);
}

BOOL UnavailableBackend::SetupComm(HANDLE /*hFile*/, DWORD /*dwInQueue*/, DWORD /*dwOutQueue*/) {
    return NotImplemented(*this, FALSE);
}

BOOL UnavailableBackend::GetCommState(HANDLE /*hFile*/, DCB* /*lpDCB*/) {
    return NotImplemented(*this, FALSE);
}

BOOL UnavailableBackend::SetCommState(HANDLE /*hFile*/, DCB* /*lpDCB*/) {
    return NotImplemented(*this, FALSE);
}

BOOL UnavailableBackend::GetCommTimeouts(HANDLE /*hFile*/, COMMTIMEOUTS* /*lpCommTimeouts*/) {
    return NotImplemented(*this, FALSE);
}

BOOL UnavailableBackend::SetCommTimeouts(HANDLE /*hFile*/, COMMTIMEOUTS* /*lpCommTimeouts*/) {
    return NotImplemented(*this, FALSE);
}

BOOL UnavailableBackend::ClearCommError(HANDLE /*hFile*/, LPDWORD /*lpErrors*/,
                                        COMSTAT* /*lpStat*/) {
    return NotImplemented(*this, FALSE);
}

BOOL UnavailableBackend::GetVersionExA(OSVERSIONINFOA* /*lpVersionInformation*/) {
    return NotImplemented(*this, FALSE);
}

HMODULE UnavailableBackend::LoadLibraryA(LPCSTR /*lpLibFileName*/) {
    // Null means that no module was loaded, so a program looking for SetupAPI at run time gets no
    // module to pass to GetProcAddress.
    return NotImplemented(*this, static_cast<HMODULE>(nullptr));
}

FARPROC UnavailableBackend::GetProcAddress(HMODULE /*hModule*/, LPCSTR /*lpProcName*/) {
    return NotImplemented(*this, static_cast<FARPROC>(nullptr));
}

BOOL UnavailableBackend::FreeLibrary(HMODULE /*hLibModule*/) {
    return NotImplemented(*this, FALSE);
}

HDEVINFO UnavailableBackend::SetupDiGetClassDevsA(const GUID* /*ClassGuid*/,
                                                  LPCSTR /*Enumerator*/, HWND /*hwndParent*/,
                                                  DWORD /*Flags*/) {
    // Unlike most calls that return a handle, this one signals failure with INVALID_HANDLE_VALUE,
    // so a test for null would take the result for a usable set.
    return NotImplemented(*this, static_cast<HDEVINFO>(INVALID_HANDLE_VALUE));
}

BOOL UnavailableBackend::SetupDiEnumDeviceInterfaces(
    HDEVINFO /*DeviceInfoSet*/, SP_DEVINFO_DATA* /*DeviceInfoData*/,
    const GUID* /*InterfaceClassGuid*/, DWORD /*MemberIndex*/,
    SP_DEVICE_INTERFACE_DATA* /*DeviceInterfaceData*/) {
    return NotImplemented(*this, FALSE);
}

BOOL UnavailableBackend::SetupDiGetDeviceInterfaceDetailA(
    HDEVINFO /*DeviceInfoSet*/, SP_DEVICE_INTERFACE_DATA* /*DeviceInterfaceData*/,
    SP_DEVICE_INTERFACE_DETAIL_DATA_A* /*DeviceInterfaceDetailData*/,
    DWORD /*DeviceInterfaceDetailDataSize*/, LPDWORD /*RequiredSize*/,
    SP_DEVINFO_DATA* /*DeviceInfoData*/) {
    return NotImplemented(*this, FALSE);
}

BOOL UnavailableBackend::SetupDiDestroyDeviceInfoList(HDEVINFO /*DeviceInfoSet*/) {
    return NotImplemented(*this, FALSE);
}

int UnavailableBackend::WSAStartup(WORD /*wVersionRequested*/) {
    // WSAStartup returns its error code directly instead of leaving it in the last error, which is
    // why this call bypasses NotImplemented.
    return WSASYSNOTREADY;
}

SOCKET UnavailableBackend::socket(int /*af*/, int /*type*/, int /*protocol*/) {
    return NotImplemented(*this, INVALID_SOCKET);
}

int UnavailableBackend::WSAAsyncSelect(SOCKET /*s*/, HWND /*hWnd*/, UINT /*wMsg*/,
                                       long /*lEvent*/) {
    return NotImplemented(*this, SOCKET_ERROR);
}

int UnavailableBackend::bind(SOCKET /*s*/, const SOCKADDR_IN* /*name*/, int /*namelen*/) {
    return NotImplemented(*this, SOCKET_ERROR);
}

int UnavailableBackend::connect(SOCKET /*s*/, const SOCKADDR_IN* /*name*/, int /*namelen*/) {
    return NotImplemented(*this, SOCKET_ERROR);
}

int UnavailableBackend::send(SOCKET /*s*/, const char* /*buf*/, int /*len*/, int /*flags*/) {
    return NotImplemented(*this, SOCKET_ERROR);
}

int UnavailableBackend::recv(SOCKET /*s*/, char* /*buf*/, int /*len*/, int /*flags*/) {
    // Zero would tell the caller that the peer had closed the connection in good order, so the
    // refusal has to be SOCKET_ERROR. The buffer is left untouched.
    return NotImplemented(*this, SOCKET_ERROR);
}

int UnavailableBackend::closesocket(SOCKET /*s*/) {
    return NotImplemented(*this, SOCKET_ERROR);
}

int UnavailableBackend::GetSendBacklog(SOCKET /*s*/, DWORD* lpUnacknowledged) {
    if (lpUnacknowledged != nullptr) {
        *lpUnacknowledged = 0;
    }
    return NotImplemented(*this, SOCKET_ERROR);
}

LRESULT UnavailableBackend::SendMessageA(HWND /*hWnd*/, UINT /*Msg*/, WPARAM /*wParam*/,
                                         LPARAM /*lParam*/) {
    // No window of this program receives messages through the platform.
    SetLastError(ERROR_INVALID_HANDLE);
    // Zero is also an ordinary message result, so the last error is the only sign of the failure.
    return 0;
}

void UnavailableBackend::Sleep(DWORD dwMilliseconds) {
    std::this_thread::sleep_for(std::chrono::milliseconds(dwMilliseconds));
}

DWORD UnavailableBackend::GetTickCount() {
    const auto since = std::chrono::steady_clock::now().time_since_epoch();
    // The cast keeps the low 32 bits, so the count wraps to 0 after 2^32 ms, about 49.7 days.
    // Unsigned differences survive that: from 0xFFFFFF00 to 0x00000100 gives 0x200, or 512 ms. The
    // steady clock keeps changes of the system time out of such intervals.
    return static_cast<DWORD>(std::chrono::duration_cast<std::chrono::milliseconds>(since).count());
}

void UnavailableBackend::GetLocalTime(SYSTEMTIME* lpSystemTime) {
    // Seconds and milliseconds both come from this single reading; two readings could fall on
    // either side of a second boundary and disagree.
    const auto now = std::chrono::system_clock::now();
    const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    // The remainder within the second: 12345678 ms since the epoch leaves 678.
    const auto milliseconds =
        std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
    // If localtime returns null, the zeroed record stays and the result reads year 1900, month 1,
    // day 0. Otherwise the fields are copied at once, as localtime's storage is reused by later
    // calls.
    std::tm local{};
    if (const std::tm* converted = std::localtime(&seconds)) {
        local = *converted;
    }
    // std::tm counts years from 1900 and months from 0, SYSTEMTIME uses the full year and months
    // from 1: 124 and 0 become 2024 and 1. The weekday needs no shift, as both count from Sunday
    // as 0.
    lpSystemTime->wYear = static_cast<WORD>(local.tm_year + 1900);
    lpSystemTime->wMonth = static_cast<WORD>(local.tm_mon + 1);
    lpSystemTime->wDayOfWeek = static_cast<WORD>(local.tm_wday);
    lpSystemTime->wDay = static_cast<WORD>(local.tm_mday);
    lpSystemTime->wHour = static_cast<WORD>(local.tm_hour);
    lpSystemTime->wMinute = static_cast<WORD>(local.tm_min);
    lpSystemTime->wSecond = static_cast<WORD>(local.tm_sec);
    lpSystemTime->wMilliseconds = static_cast<WORD>(milliseconds);
}

int UnavailableBackend::rand() {
    // Held across the whole draw, so that threads calling at the same time take their numbers one
    // after another from the one generator.
    std::lock_guard lock(random_mutex_);
    return random_.Next();
}

}  // namespace win
