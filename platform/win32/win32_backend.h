// The Windows backend: every platform call forwarded to the system's own,
// through the thin layer of native_*.h, with the records converted where the
// system's differ from ours and the system's last error copied into ours
// after each call. It keeps only what the system does not: which overlapped
// operations are still in flight (so that a close never leaves the system
// writing into a record that is gone), and per socket how many bytes send()
// accepted (for the send backlog).
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <set>

#include "platform/backend.h"
#include "platform/crt_random.h"

namespace win::win32 {

class Win32Backend : public Backend {
public:
    HANDLE CreateFileA(LPCSTR lpFileName, DWORD dwDesiredAccess, DWORD dwShareMode,
                       void* lpSecurityAttributes, DWORD dwCreationDisposition,
                       DWORD dwFlagsAndAttributes, HANDLE hTemplateFile) override;
    BOOL ReadFile(HANDLE hFile, LPVOID lpBuffer, DWORD nNumberOfBytesToRead,
                  LPDWORD lpNumberOfBytesRead, OVERLAPPED* lpOverlapped) override;
    BOOL WriteFile(HANDLE hFile, LPCVOID lpBuffer, DWORD nNumberOfBytesToWrite,
                   LPDWORD lpNumberOfBytesWritten, OVERLAPPED* lpOverlapped) override;
    DWORD GetFileSize(HANDLE hFile, LPDWORD lpFileSizeHigh) override;
    DWORD SetFilePointer(HANDLE hFile, LONG lDistanceToMove, PLONG lpDistanceToMoveHigh,
                         DWORD dwMoveMethod) override;
    BOOL CloseHandle(HANDLE hObject) override;
    BOOL FlushFileBuffers(HANDLE hFile) override;
    BOOL GetOverlappedResult(HANDLE hFile, OVERLAPPED* lpOverlapped,
                             LPDWORD lpNumberOfBytesTransferred, BOOL bWait) override;
    HANDLE CreateEventA(void* lpEventAttributes, BOOL bManualReset, BOOL bInitialState,
                        LPCSTR lpName) override;
    BOOL PurgeComm(HANDLE hFile, DWORD dwFlags) override;
    BOOL SetupComm(HANDLE hFile, DWORD dwInQueue, DWORD dwOutQueue) override;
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
    // Copies the system's last error (or the sockets' one) into ours and
    // passes the result on.
    void KeepError();
    void KeepSocketError();
    template <class T>
    T Kept(T result) {
        KeepError();
        return result;
    }
    template <class T>
    T KeptSocket(T result) {
        KeepSocketError();
        return result;
    }

    void TrackPending(HANDLE file, OVERLAPPED* record, BOOL started);
    void SettlePending(HANDLE file, OVERLAPPED* record);
    void CancelPending(HANDLE file);

    struct SocketState {
        std::uint64_t accepted = 0;  // bytes send() took
        DWORD failure = 0;           // the error the connection failed with, kept
        long events = 0;             // the notifications asked for
        bool non_blocking = false;
    };
    SocketState* FindSocket(SOCKET s);

    std::mutex mutex_;
    std::map<HANDLE, std::set<OVERLAPPED*>> pending_;
    std::map<SOCKET, SocketState> sockets_;
    CrtRandom random_;
};

}  // namespace win::win32
