// A scriptable stand-in for the platform: in-memory files and ports, a
// scriptable USB printer enumeration and socket, virtual time, the same
// generator as the real backend (or scripted values), and a record of every
// call with its arguments, so tests can assert on exactly what the engine
// asked the platform to do.
//
// The scripted things have headers of their own (fake_ports.h,
// fake_sockets.h, fake_usb.h); the calls are defined by what they fake:
//   fake_backend.cpp            the handle table, the record of calls, events
//   fake_files.cpp              files on disk, and the open of every name
//   fake_port_io.cpp            bytes through a port, blocking or overlapped
//   fake_ports.cpp              the ports and their comm calls
//   fake_usb.cpp                SETUPAPI.DLL and the USB printer interfaces
//   fake_sockets.cpp            sockets
//   fake_clock.cpp              virtual time
//   fake_process_services.cpp   the version, window messages, the generator
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/backend.h"
#include "platform/crt_random.h"
#include "tests/fake/fake_ports.h"
#include "tests/fake/fake_sockets.h"
#include "tests/fake/fake_usb.h"

namespace kivo::test {

struct FakeCall {
    std::string function;            // "CreateFileA", "ReadFile", "Sleep", ...
    std::string name;                // the file, port or entry point name, where there is one
    std::vector<std::uint64_t> args; // the numeric arguments, in order
};

class FakeBackend : public win::Backend {
public:
    FakeBackend();
    ~FakeBackend() override;

    // --- Files -----------------------------------------------------------
    void AddFile(const std::string& path, std::vector<std::uint8_t> bytes);
    void RemoveFile(const std::string& path);
    void FailOpen(const std::string& path, win::DWORD error);
    void FailRead(const std::string& path, win::DWORD error);
    // SetFilePointer on this file fails with `error` (the position stays).
    void FailSeek(const std::string& path, win::DWORD error);
    // Called at each successful open of a file, with the path and how many
    // opens of it came before; a test may change the files here.
    std::function<void(const std::string& path, int earlier_opens)> on_open;

    // --- Ports -----------------------------------------------------------
    FakePort& AddPort(const std::string& name, FakePort port = {});
    FakePort& Port(const std::string& name);
    bool HasPort(const std::string& name) const { return ports_.count(name) != 0; }

    // --- Operating system version ------------------------------------------
    win::DWORD version_platform = win::VER_PLATFORM_WIN32_NT;
    win::DWORD version_major = 10;
    bool version_ex_fails = false;     // the 156-byte record is refused
    bool version_basic_fails = false;  // the 148-byte record is refused

    // --- SetupAPI ----------------------------------------------------------
    bool setupapi_present = true;
    std::string setupapi_missing_entry;  // GetProcAddress returns null for this name
    bool class_devs_fail = false;
    std::vector<FakeUsbInterface> usb_interfaces;
    std::size_t loaded_libraries() const { return loaded_modules_; }
    std::size_t open_device_sets() const { return device_sets_; }

    // --- Sockets -----------------------------------------------------------
    bool socket_create_fails = false;
    bool wsastartup_fails = false;  // WSAStartup answers WSASYSNOTREADY
    FakeSocket socket_template;  // every new socket starts as a copy of it
    std::deque<FakeSocket>& sockets() { return sockets_; }

    // --- Clock ---------------------------------------------------------------
    win::SYSTEMTIME local_time{2010, 6, 1, 21, 9, 4, 5, 0};

    // --- Random ------------------------------------------------------------
    void ScriptRandom(std::vector<int> values);

    // --- Observation -------------------------------------------------------
    const std::vector<FakeCall>& calls() const { return calls_; }
    std::vector<FakeCall> CallsOf(const std::string& function) const;
    // The names of the calls, in order (for checking sequences).
    std::vector<std::string> CallNames() const;
    void ClearCalls() { calls_.clear(); }
    const std::vector<win::DWORD>& sleeps() const { return sleeps_; }
    std::uint64_t now_ms() const { return now_ms_; }
    std::size_t open_handles() const { return handles_.size(); }
    std::size_t open_events() const;

    // --- Backend -----------------------------------------------------------
    win::HANDLE CreateFileA(win::LPCSTR lpFileName, win::DWORD dwDesiredAccess,
                            win::DWORD dwShareMode, void* lpSecurityAttributes,
                            win::DWORD dwCreationDisposition, win::DWORD dwFlagsAndAttributes,
                            win::HANDLE hTemplateFile) override;
    win::BOOL ReadFile(win::HANDLE hFile, win::LPVOID lpBuffer, win::DWORD nNumberOfBytesToRead,
                       win::LPDWORD lpNumberOfBytesRead, win::OVERLAPPED* lpOverlapped) override;
    win::BOOL WriteFile(win::HANDLE hFile, win::LPCVOID lpBuffer, win::DWORD nNumberOfBytesToWrite,
                        win::LPDWORD lpNumberOfBytesWritten, win::OVERLAPPED* lpOverlapped) override;
    win::DWORD GetFileSize(win::HANDLE hFile, win::LPDWORD lpFileSizeHigh) override;
    win::DWORD SetFilePointer(win::HANDLE hFile, win::LONG lDistanceToMove,
                              win::PLONG lpDistanceToMoveHigh, win::DWORD dwMoveMethod) override;
    win::BOOL CloseHandle(win::HANDLE hObject) override;
    win::BOOL FlushFileBuffers(win::HANDLE hFile) override;
    win::BOOL GetOverlappedResult(win::HANDLE hFile, win::OVERLAPPED* lpOverlapped,
                                  win::LPDWORD lpNumberOfBytesTransferred, win::BOOL bWait) override;
    win::HANDLE CreateEventA(void* lpEventAttributes, win::BOOL bManualReset,
                             win::BOOL bInitialState, win::LPCSTR lpName) override;
    win::BOOL PurgeComm(win::HANDLE hFile, win::DWORD dwFlags) override;
    win::BOOL SetupComm(win::HANDLE hFile, win::DWORD dwInQueue, win::DWORD dwOutQueue) override;
    win::BOOL GetCommState(win::HANDLE hFile, win::DCB* lpDCB) override;
    win::BOOL SetCommState(win::HANDLE hFile, win::DCB* lpDCB) override;
    win::BOOL GetCommTimeouts(win::HANDLE hFile, win::COMMTIMEOUTS* lpCommTimeouts) override;
    win::BOOL SetCommTimeouts(win::HANDLE hFile, win::COMMTIMEOUTS* lpCommTimeouts) override;
    win::BOOL ClearCommError(win::HANDLE hFile, win::LPDWORD lpErrors, win::COMSTAT* lpStat) override;
    win::BOOL GetVersionExA(win::OSVERSIONINFOA* lpVersionInformation) override;
    win::HMODULE LoadLibraryA(win::LPCSTR lpLibFileName) override;
    win::FARPROC GetProcAddress(win::HMODULE hModule, win::LPCSTR lpProcName) override;
    win::BOOL FreeLibrary(win::HMODULE hLibModule) override;
    win::HDEVINFO SetupDiGetClassDevsA(const win::GUID* ClassGuid, win::LPCSTR Enumerator,
                                       win::HWND hwndParent, win::DWORD Flags) override;
    win::BOOL SetupDiEnumDeviceInterfaces(win::HDEVINFO DeviceInfoSet,
                                          win::SP_DEVINFO_DATA* DeviceInfoData,
                                          const win::GUID* InterfaceClassGuid,
                                          win::DWORD MemberIndex,
                                          win::SP_DEVICE_INTERFACE_DATA* DeviceInterfaceData) override;
    win::BOOL SetupDiGetDeviceInterfaceDetailA(
        win::HDEVINFO DeviceInfoSet, win::SP_DEVICE_INTERFACE_DATA* DeviceInterfaceData,
        win::SP_DEVICE_INTERFACE_DETAIL_DATA_A* DeviceInterfaceDetailData,
        win::DWORD DeviceInterfaceDetailDataSize, win::LPDWORD RequiredSize,
        win::SP_DEVINFO_DATA* DeviceInfoData) override;
    win::BOOL SetupDiDestroyDeviceInfoList(win::HDEVINFO DeviceInfoSet) override;
    int WSAStartup(win::WORD wVersionRequested) override;
    win::SOCKET socket(int af, int type, int protocol) override;
    int WSAAsyncSelect(win::SOCKET s, win::HWND hWnd, win::UINT wMsg, long lEvent) override;
    int bind(win::SOCKET s, const win::SOCKADDR_IN* name, int namelen) override;
    int connect(win::SOCKET s, const win::SOCKADDR_IN* name, int namelen) override;
    int send(win::SOCKET s, const char* buf, int len, int flags) override;
    int recv(win::SOCKET s, char* buf, int len, int flags) override;
    int closesocket(win::SOCKET s) override;
    int GetSendBacklog(win::SOCKET s, win::DWORD* lpUnacknowledged) override;
    win::LRESULT SendMessageA(win::HWND hWnd, win::UINT Msg, win::WPARAM wParam,
                              win::LPARAM lParam) override;
    void Sleep(win::DWORD dwMilliseconds) override;
    win::DWORD GetTickCount() override;
    void GetLocalTime(win::SYSTEMTIME* lpSystemTime) override;
    int rand() override;

private:
    enum class ObjectKind { File, Port, Event, Module, DeviceSet };
    struct PendingOp {
        bool active = false;
        win::OVERLAPPED* overlapped = nullptr;
        OverlappedStep step;
        win::DWORD requested = 0;
        std::uint8_t* read_buffer = nullptr;
        std::vector<std::uint8_t> write_bytes;
    };
    struct Object {
        ObjectKind kind = ObjectKind::File;
        std::string name;
        std::uint64_t position = 0;
        win::DWORD share = 0;
        bool overlapped = false;
        PendingOp pending_read;
        PendingOp pending_write;
    };

    Object* Find(win::HANDLE handle, ObjectKind kind);
    win::HANDLE NewHandle(Object object);
    void Record(std::string function, std::string name, std::vector<std::uint64_t> args);
    FakeSocket* FindSocket(win::SOCKET s);
    win::DWORD TakeWrite(FakePort& port, const std::uint8_t* data, win::DWORD n);
    win::DWORD TakeRead(FakePort& port, std::uint8_t* out, win::DWORD n);
    win::BOOL ReadPort(Object& port_handle, std::uint8_t* out, win::DWORD nNumberOfBytesToRead,
                       win::LPDWORD lpNumberOfBytesRead, win::OVERLAPPED* lpOverlapped);

    std::map<std::string, std::vector<std::uint8_t>> files_;
    std::map<std::string, win::DWORD> open_failures_;
    std::map<std::string, win::DWORD> read_failures_;
    std::map<std::string, win::DWORD> seek_failures_;
    std::map<std::string, int> open_counts_;
    std::map<std::string, std::unique_ptr<FakePort>> ports_;
    std::map<std::uintptr_t, Object> handles_;
    std::uintptr_t next_handle_ = 0x1000;
    std::size_t loaded_modules_ = 0;
    std::size_t device_sets_ = 0;
    std::deque<FakeSocket> sockets_;  // a deque: references stay valid as sockets are added
    std::vector<FakeCall> calls_;
    std::vector<win::DWORD> sleeps_;
    std::uint64_t now_ms_ = 0;
    std::vector<int> scripted_random_;
    std::size_t next_scripted_ = 0;
    win::CrtRandom random_;
};

}  // namespace kivo::test
