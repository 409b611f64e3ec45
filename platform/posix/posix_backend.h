// The real backend for Linux.
//
// Handles are entries of a table of kernel objects (files, devices, events,
// the loaded library, device sets, sockets), so a stale or foreign handle is
// refused with ERROR_INVALID_HANDLE instead of touching some unrelated
// descriptor.
//
// The members are defined in the file of what they drive:
//   handle_table.cpp        the table itself, CloseHandle, events
//   port_devices.cpp        which device node each port name stands for, and
//                           descriptors already open on them for this run
//   create_file.cpp         CreateFileA: files, ports and USB printer paths
//   regular_files.cpp       reading, writing, sizing, seeking, flushing files
//   device_io.cpp           the same calls on ports and devices, blocking or
//                           overlapped, over device_transfer.h
//   comm_port.cpp           the comm calls every port answers (purge, queues,
//                           time-outs, errors)
//   terminal.cpp            serial terminals: open, close, drain, purge
//   line_settings.cpp       a terminal's DCB: speed, frame, flow, modem lines
//   device_enumeration.cpp  SETUPAPI.DLL and its device sets (usb_printers.h)
//   sockets.cpp             sockets and their send buffer
//   clock.cpp               Sleep, the tick count, the local time
//   process_services.cpp    the version, window messages, the generator
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/backend.h"
#include "platform/crt_random.h"
#include "platform/posix/clock.h"
#include "platform/posix/kernel_objects.h"
#include "platform/posix/unique_fd.h"

namespace win::posix {

class PosixBackend : public Backend {
public:
    PosixBackend();
    ~PosixBackend() override;

    // Device paths of the port names COM1..COM10 and LPT1..LPT3, from the
    // settings. Unset ones keep their defaults (/dev/ttyS0.., /dev/lp0..).
    void SetPortDevice(const std::string& port_name, const std::string& device_path);
    // The device path a port name stands for, or empty for a name that is no port.
    std::string PortDevice(const std::string& port_name) const;
    // A descriptor already open on the device a port name stands for in this
    // run (a device path given as the port, opened once and looked at): the
    // next CreateFileA of that name takes it instead of opening the path
    // again, so that what was looked at is what is used. Everything after
    // the open (the kind, the lock, the terminal's preparation) is the same.
    void SetPortDescriptor(const std::string& port_name, UniqueFd fd);
    // Takes the descriptor set for a port name back (an invalid one if none).
    UniqueFd TakePortDescriptor(const std::string& port_name);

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

    // Number of handles and sockets open now (for leak checks in tests).
    std::size_t OpenHandleCount() const;

private:
    std::uintptr_t Insert(std::unique_ptr<KernelObject> object);
    template <class T>
    T* Find(std::uintptr_t value) {
        std::lock_guard lock(mutex_);
        auto it = objects_.find(value);
        return it == objects_.end() ? nullptr : dynamic_cast<T*>(it->second.get());
    }
    template <class T>
    T* Find(HANDLE handle) {
        return Find<T>(reinterpret_cast<std::uintptr_t>(handle));
    }
    std::unique_ptr<KernelObject> Remove(std::uintptr_t value);
    // The handle's port or device, or null with ERROR_INVALID_HANDLE set, as
    // Windows answers a comm call on a handle that is no port.
    FileObject* FindCommDevice(HANDLE handle);
    // The socket, or null with WSAENOTSOCK set.
    SocketObject* FindSocket(SOCKET s);

    // device_io.cpp: what CreateFileA does to a terminal or device right
    // after it opened it, and the I/O of such handles.
    BOOL PrepareDevice(FileObject& file);
    BOOL DeviceRead(FileObject& file, unsigned char* buffer, DWORD n, LPDWORD read,
                    OVERLAPPED* overlapped);
    BOOL DeviceWrite(FileObject& file, const unsigned char* buffer, DWORD n, LPDWORD written,
                     OVERLAPPED* overlapped);
    BOOL DeviceOverlappedResult(FileObject& file, OVERLAPPED* overlapped, LPDWORD transferred,
                                BOOL wait);
    BOOL DeviceFlush(FileObject& file);

    // terminal.cpp: a terminal's open (exclusive, binary, low latency, the
    // line settings it found kept), and before its descriptor closes a
    // bounded drain, and the line settings and the low latency flag put back.
    BOOL PrepareTerminal(FileObject& file);
    void PrepareTerminalClose(FileObject& file);

    // sockets.cpp: the send buffer of stream sockets.
    bool FlushSocket(SocketObject& sock);
    // Hands every socket's accepted bytes to the kernel as far as it takes
    // them now; true while some are still waiting.
    bool FlushAllSockets();
    // Waits until a socket with waiting bytes has room, or timeout_ms.
    void WaitForSocketRoom(int timeout_ms);
    bool SocketConnected(SocketObject& sock);
    std::vector<SocketObject*> SocketsWithPendingBytes();

    mutable std::mutex mutex_;
    std::map<std::uintptr_t, std::unique_ptr<KernelObject>> objects_;
    std::uintptr_t next_handle_ = 0x100;
    std::map<std::string, std::string> port_devices_;
    std::map<std::string, UniqueFd> port_descriptors_;
    CrtRandom random_;
    bool sockets_started_ = false;
};

// The process's POSIX backend (the one DefaultBackend returns).
PosixBackend& ThePosixBackend();

}  // namespace win::posix
