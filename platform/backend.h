// The process-wide backend behind every platform call.
//
// The engine and the window call the free functions of api.h; each forwards to
// the backend that is installed now. Production uses the POSIX backend, which is
// installed from the start; a test installs a fake of its own for its scope with
// ScopedBackend and can then assert on the exact calls and their arguments.
#pragma once

#include "platform/win_types.h"
#include "platform/winsock.h"

namespace win {

class Backend {
public:
    Backend() = default;
    Backend(const Backend&) = delete;
    Backend& operator=(const Backend&) = delete;
    virtual ~Backend() = default;

    // Files and devices.
    virtual HANDLE CreateFileA(LPCSTR lpFileName, DWORD dwDesiredAccess, DWORD dwShareMode,
                               void* lpSecurityAttributes, DWORD dwCreationDisposition,
                               DWORD dwFlagsAndAttributes, HANDLE hTemplateFile) = 0;
    virtual BOOL ReadFile(HANDLE hFile, LPVOID lpBuffer, DWORD nNumberOfBytesToRead,
                          LPDWORD lpNumberOfBytesRead, OVERLAPPED* lpOverlapped) = 0;
    virtual BOOL WriteFile(HANDLE hFile, LPCVOID lpBuffer, DWORD nNumberOfBytesToWrite,
                           LPDWORD lpNumberOfBytesWritten, OVERLAPPED* lpOverlapped) = 0;
    virtual DWORD GetFileSize(HANDLE hFile, LPDWORD lpFileSizeHigh) = 0;
    // Moves the position of a file (not a port or device) by a distance from
    // FILE_BEGIN, FILE_CURRENT or FILE_END; the distance is the signed 32-bit
    // low part alone, or with *lpDistanceToMoveHigh a signed 64-bit value.
    // Returns the low 32 bits of the new position (the high ones go to
    // *lpDistanceToMoveHigh); INVALID_SET_FILE_POINTER with a last error other
    // than ERROR_SUCCESS on failure, and then the position stays. A position
    // past the end is allowed: reads there deliver nothing.
    virtual DWORD SetFilePointer(HANDLE hFile, LONG lDistanceToMove, PLONG lpDistanceToMoveHigh,
                                 DWORD dwMoveMethod) = 0;
    virtual BOOL CloseHandle(HANDLE hObject) = 0;
    // Returns once what was written has reached the device: on a serial
    // port, once the bytes have left the line.
    virtual BOOL FlushFileBuffers(HANDLE hFile) = 0;

    // Overlapped I/O and events.
    virtual BOOL GetOverlappedResult(HANDLE hFile, OVERLAPPED* lpOverlapped,
                                     LPDWORD lpNumberOfBytesTransferred, BOOL bWait) = 0;
    virtual HANDLE CreateEventA(void* lpEventAttributes, BOOL bManualReset, BOOL bInitialState,
                                LPCSTR lpName) = 0;

    // Communications devices: serial and parallel ports, USB printers.
    virtual BOOL PurgeComm(HANDLE hFile, DWORD dwFlags) = 0;
    virtual BOOL SetupComm(HANDLE hFile, DWORD dwInQueue, DWORD dwOutQueue) = 0;
    virtual BOOL GetCommState(HANDLE hFile, DCB* lpDCB) = 0;
    virtual BOOL SetCommState(HANDLE hFile, DCB* lpDCB) = 0;
    virtual BOOL GetCommTimeouts(HANDLE hFile, COMMTIMEOUTS* lpCommTimeouts) = 0;
    virtual BOOL SetCommTimeouts(HANDLE hFile, COMMTIMEOUTS* lpCommTimeouts) = 0;
    virtual BOOL ClearCommError(HANDLE hFile, LPDWORD lpErrors, COMSTAT* lpStat) = 0;

    // The operating system's version; takes the basic or the extended record.
    virtual BOOL GetVersionExA(OSVERSIONINFOA* lpVersionInformation) = 0;

    // Libraries loaded at run time. The only library there is here is
    // "SETUPAPI.DLL"; its entry points lead to the SetupDi calls below.
    virtual HMODULE LoadLibraryA(LPCSTR lpLibFileName) = 0;
    virtual FARPROC GetProcAddress(HMODULE hModule, LPCSTR lpProcName) = 0;
    virtual BOOL FreeLibrary(HMODULE hLibModule) = 0;

    // Device interface enumeration (SetupAPI).
    virtual HDEVINFO SetupDiGetClassDevsA(const GUID* ClassGuid, LPCSTR Enumerator,
                                          HWND hwndParent, DWORD Flags) = 0;
    virtual BOOL SetupDiEnumDeviceInterfaces(HDEVINFO DeviceInfoSet,
                                             SP_DEVINFO_DATA* DeviceInfoData,
                                             const GUID* InterfaceClassGuid, DWORD MemberIndex,
                                             SP_DEVICE_INTERFACE_DATA* DeviceInterfaceData) = 0;
    virtual BOOL SetupDiGetDeviceInterfaceDetailA(
        HDEVINFO DeviceInfoSet, SP_DEVICE_INTERFACE_DATA* DeviceInterfaceData,
        SP_DEVICE_INTERFACE_DETAIL_DATA_A* DeviceInterfaceDetailData,
        DWORD DeviceInterfaceDetailDataSize, LPDWORD RequiredSize,
        SP_DEVINFO_DATA* DeviceInfoData) = 0;
    virtual BOOL SetupDiDestroyDeviceInfoList(HDEVINFO DeviceInfoSet) = 0;

    // Sockets. Errors are reported through the same last error.
    virtual int WSAStartup(WORD wVersionRequested) = 0;
    virtual SOCKET socket(int af, int type, int protocol) = 0;
    // Makes the socket non-blocking and records the notifications asked for.
    virtual int WSAAsyncSelect(SOCKET s, HWND hWnd, UINT wMsg, long lEvent) = 0;
    virtual int bind(SOCKET s, const SOCKADDR_IN* name, int namelen) = 0;
    virtual int connect(SOCKET s, const SOCKADDR_IN* name, int namelen) = 0;
    virtual int send(SOCKET s, const char* buf, int len, int flags) = 0;
    virtual int recv(SOCKET s, char* buf, int len, int flags) = 0;
    virtual int closesocket(SOCKET s) = 0;
    // How much of what send() accepted on a stream socket the peer has not
    // taken yet: *lpUnacknowledged receives the bytes it has not acknowledged
    // (still queued on this machine or on their way). Fails with the
    // connection's error once it has failed (WSAECONNRESET when the peer
    // reset it, also after it had closed its side first) and still reports
    // the bytes then. Not a call of the Windows API, where the same figures
    // come from the socket's TCP statistics.
    virtual int GetSendBacklog(SOCKET s, DWORD* lpUnacknowledged) = 0;

    // Window messages. No window here handles the engine's notification.
    virtual LRESULT SendMessageA(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam) = 0;

    // Time and the C run-time's generator.
    virtual void Sleep(DWORD dwMilliseconds) = 0;
    virtual DWORD GetTickCount() = 0;
    virtual void GetLocalTime(SYSTEMTIME* lpSystemTime) = 0;
    virtual int rand() = 0;

    // The calling thread's last error. The engine runs on one thread, so one
    // value per backend is enough.
    DWORD GetLastError() const { return last_error_; }
    void SetLastError(DWORD dwErrCode) { last_error_ = dwErrCode; }

private:
    DWORD last_error_ = ERROR_SUCCESS;
};

// The backend every call goes to now.
Backend& CurrentBackend();

// The real backend of this machine (POSIX), installed when nothing else is;
// in a build without a backend of its own, one that refuses every device.
Backend& DefaultBackend();

// Installs a backend for the life of this object and restores the previous
// one afterwards. Guards nest.
class ScopedBackend {
public:
    explicit ScopedBackend(Backend& backend);
    ~ScopedBackend();
    ScopedBackend(const ScopedBackend&) = delete;
    ScopedBackend& operator=(const ScopedBackend&) = delete;

private:
    Backend* previous_;
};

}  // namespace win
