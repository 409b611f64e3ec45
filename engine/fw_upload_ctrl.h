// The upload engine's one object. It holds what the links need from one upload
// to the next; every link and protocol operation is one of its members.
//
// Results are plain integers: link primitives return 1 for success and 0 for
// failure (reads return a byte count); the opens return 0 or a negative
// UploadResult code.
#pragma once

#include <array>
#include <memory>

#include "engine/notify_socket.h"
#include "engine/upload_types.h"
#include "platform/object.h"
#include "platform/win_types.h"

namespace kivo {

// Receives the device path of a USB printer interface and then the open
// suffix: 256 characters with the terminator, so a usable path has at most 248.
using DevicePathBuffer = std::array<char, 256>;

class CFWUploadCtrl : public CObject {
    DECLARE_DYNCREATE(CFWUploadCtrl)

public:
    CFWUploadCtrl();
    ~CFWUploadCtrl() override;

    // --- Serial link -------------------------------------------------------
    // Opens and configures COM1..COM10 for one upload; stores the handle
    // (the invalid handle on failure). 0 open, -1 not opened, -2 the port
    // refused its line settings (the handle is then open and stored).
    int OpenSerial(win::HANDLE* phPort, const char* pszPortName, int nBaudCode, int nDataBits,
                   int nParity, int nStopBits, int nFlowControl, DownloadKind nKind);
    int WriteSerial(win::HANDLE hPort, const win::BYTE* pBuffer, win::DWORD nBytes);
    int ReadSerial(win::HANDLE hPort, win::BYTE* pBuffer, win::DWORD nCapacity);

    // --- Parallel and USB link ---------------------------------------------
    // 1 or 2: plain blocking I/O (old Windows platforms); 0: overlapped I/O.
    int GetPortMode();
    int OpenParallel(win::HANDLE* phPort, const char* pszPortName, int nPortMode,
                     DownloadKind nKind);
    int LoadSetupApi();
    int FreeSetupApi();
    int OpenUsb(win::HANDLE* phDevice);
    int FindUsbPrinter(const win::GUID* pInterfaceClass, DevicePathBuffer& devicePath);
    win::HANDLE EnumUsbPrinters(const win::GUID* pInterfaceClass, DevicePathBuffer& devicePath);
    win::HANDLE OpenUsbInterface(win::HDEVINFO hDeviceInfoSet,
                                 win::SP_DEVICE_INTERFACE_DATA* pInterfaceData,
                                 DevicePathBuffer& devicePath);
    int WriteParallel(win::HANDLE hPort, const win::BYTE* pBuffer, win::DWORD nBytes, int nPortMode);
    int ReadParallel(win::HANDLE hPort, win::BYTE* pBuffer, win::DWORD nCapacity, int nPortMode);

    // --- Network link ------------------------------------------------------
    int WriteNetwork(const win::BYTE* pBuffer, unsigned int nBytes);
    int ReadNetwork(win::BYTE* pBuffer, int nCapacity);

    // The window each new socket notifies; nothing sets it, so it stays empty.
    win::HWND m_hNotifyWnd = nullptr;
    // Overlapped records of the parallel and USB reads and writes.
    win::OVERLAPPED m_ovRead{};
    win::OVERLAPPED m_ovWrite{};
    // The SetupAPI module while a USB upload holds it.
    win::HMODULE m_hSetupApi = nullptr;
    // The current socket, owned; every network upload replaces it.
    std::unique_ptr<CNotifySocket> m_pSocket;

private:
    // Zeroes both overlapped records' offsets and gives each a new event, the
    // read record first; the events of an earlier open are released.
    void PrepareOverlappedRecords();
    void ReleaseOverlappedEvents();
};

}  // namespace kivo
