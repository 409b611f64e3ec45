// The backend of a build for a system whose own backend is not written yet
// (Windows, so far): it refuses every file, device, library and socket call
// with ERROR_CALL_NOT_IMPLEMENTED, so that a program that reaches one fails
// the way a missing port fails, never with a crash. Time and the generator
// need no device and work as everywhere. Tests install the fake instead.
#pragma once

#include <mutex>

#include "platform/backend.h"
#include "platform/crt_random.h"

namespace win {

// Each override fails with the value its own Windows call uses, so a caller's ordinary error path
// handles the refusal without knowing which backend is installed. Refused calls leave their output
// arguments alone, apart from the byte counts that are set to zero. Should Backend gain a pure
// virtual function, it needs an override here as well, or DefaultBackend can no longer create its
// object.
class UnavailableBackend : public Backend {
public:
    HANDLE CreateFileA(LPCSTR lpFileName, DWORD dwDesiredAccess, DWORD dwShareMode,
                       void* lpSecurityAttributes, DWORD dwCreationDisposition,
                       DWORD dwFlagsAndAttributes, HANDLE hTemplateFile) override;
    // Fails at once even with an OVERLAPPED, and not with ERROR_IO_PENDING, so there is no
    // operation to wait for and no event gets signalled.
    BOOL ReadFile(HANDLE hFile, LPVOID lpBuffer, DWORD nNumberOfBytesToRead,
                  LPDWORD lpNumberOfBytesRead, OVERLAPPED* lpOverlapped) override;
    BOOL WriteFile(HANDLE hFile, LPCVOID lpBuffer, DWORD nNumberOfBytesToWrite,
                   LPDWORD lpNumberOfBytesWritten, OVERLAPPED* lpOverlapped) override;
    DWORD GetFileSize(HANDLE hFile, LPDWORD lpFileSizeHigh) override;
    DWORD SetFilePointer(HANDLE hFile, LONG lDistanceToMove, PLONG lpDistanceToMoveHigh,
                         DWORD dwMoveMethod) override;
    // The error is ERROR_INVALID_HANDLE rather than ERROR_CALL_NOT_IMPLEMENTED, whatever value is
    // passed.
    BOOL CloseHandle(HANDLE hObject) override;
    BOOL FlushFileBuffers(HANDLE hFile) override;
    BOOL GetOverlappedResult(HANDLE hFile, OVERLAPPED* lpOverlapped,
                             LPDWORD lpNumberOfBytesTransferred, BOOL bWait) override;
    HANDLE CreateEventA(void* lpEventAttributes, BOOL bManualReset, BOOL bInitialState,
                        LPCSTR lpName) override;
    BOOL PurgeComm(HANDLE hFile, DWORD dwFlags) override;
    BOOL SetupComm(HANDLE hFile, DWORD dwInQueue, DWORD dwOutQueue) override;
    // The record is not filled in, so its contents mean nothing new after FALSE.
    BOOL GetCommState(HANDLE hFile, DCB* lpDCB) override;
    BOOL SetCommState(HANDLE hFile, DCB* lpDCB) override;
    BOOL GetCommTimeouts(HANDLE hFile, COMMTIMEOUTS* lpCommTimeouts) override;
    BOOL SetCommTimeouts(HANDLE hFile, COMMTIMEOUTS* lpCommTimeouts) override;
    BOOL ClearCommError(HANDLE hFile, LPDWORD lpErrors, COMSTAT* lpStat) override;
    BOOL GetVersionExA(OSVERSIONINFOA* lpVersionInformation) override;
    HMODULE LoadLibraryA(LPCSTR lpLibFileName) override;
    FARPROC GetProcAddress(HMODULE hModule, LPCSTR lpProcName) override;
    BOOL FreeLibrary(HMODULE hLibModule) override;
    HDEVINFO SetupDiGetClassDevsA(const GUID* ClassGuid, LPCSTR Enumerator, HWND hwndParent,
                                  DWORD Flags) override;
    // The error differs from ERROR_NO_MORE_ITEMS, so a caller can tell this refusal from the
    // normal end of an enumeration.
    BOOL SetupDiEnumDeviceInterfaces(HDEVINFO DeviceInfoSet, SP_DEVINFO_DATA* DeviceInfoData,
                                     const GUID* InterfaceClassGuid, DWORD MemberIndex,
                                     SP_DEVICE_INTERFACE_DATA* DeviceInterfaceData) override;
    BOOL SetupDiGetDeviceInterfaceDetailA(HDEVINFO DeviceInfoSet,
                                          SP_DEVICE_INTERFACE_DATA* DeviceInterfaceData,
                                          SP_DEVICE_INTERFACE_DETAIL_DATA_A* DeviceInterfaceDetailData,
                                          DWORD DeviceInterfaceDetailDataSize, LPDWORD RequiredSize,
                                          SP_DEVINFO_DATA* DeviceInfoData) override;
    BOOL SetupDiDestroyDeviceInfoList(HDEVINFO DeviceInfoSet) override;
    int WSAStartup(WORD wVersionRequested) override;
    // Within the class, names such as socket, bind, send and rand find these members first;
    // reaching the C functions would take a leading "::".
    SOCKET socket(int af, int type, int protocol) override;
    int WSAAsyncSelect(SOCKET s, HWND hWnd, UINT wMsg, long lEvent) override;
    int bind(SOCKET s, const SOCKADDR_IN* name, int namelen) override;
    int connect(SOCKET s, const SOCKADDR_IN* name, int namelen) override;
    int send(SOCKET s, const char* buf, int len, int flags) override;
    int recv(SOCKET s, char* buf, int len, int flags) override;
    int closesocket(SOCKET s) override;
    int GetSendBacklog(SOCKET s, DWORD* lpUnacknowledged) override;
    LRESULT SendMessageA(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam) override;
    void Sleep(DWORD dwMilliseconds) override;
    DWORD GetTickCount() override;
    void GetLocalTime(SYSTEMTIME* lpSystemTime) override;
    int rand() override;

private:
    // Guards random_. It also makes the class impossible to copy, so the generator state cannot be
    // duplicated by accident.
    std::mutex random_mutex_;
    // Starts in the default state of CrtRandom and is touched only by rand(), with random_mutex_
    // held.
    CrtRandom random_;
};

}  // namespace win
