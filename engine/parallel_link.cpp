// The parallel port and the two primitives that the parallel and USB links
// share. The port mode chooses plain blocking I/O (nonzero) or overlapped I/O
// that each primitive waits for at once (0).
#include "engine/fw_upload_ctrl.h"
#include "platform/api.h"

namespace kivo {
namespace {

// Opens a port in one of two I/O modes and moves blocks of bytes over it. GetPortMode derives the
// mode from the Windows version, and the same value must accompany a handle from its open through
// each read and write, because the open chooses the overlapped flag and creates the events from
// it. In overlapped mode the calls share the controller's two records, one for reads and one for
// writes, so a record must not be reused while its operation is still pending.
constexpr win::DWORD kPurgeAll =
    win::PURGE_TXABORT | win::PURGE_RXABORT | win::PURGE_TXCLEAR | win::PURGE_RXCLEAR;

}  // namespace

int CFWUploadCtrl::GetPortMode() {
    win::OSVERSIONINFOEXA version{};
    version.dwOSVersionInfoSize = sizeof(win::OSVERSIONINFOEXA);
    auto* basic = reinterpret_cast<win::OSVERSIONINFOA*>(&version);
    // The extended structure begins with the basic one's fields. A system that rejects the larger
    // size is asked again with the smaller, and if both calls fail the mode is 0.
    if (!win::GetVersionExA(basic)) {
        version.dwOSVersionInfoSize = sizeof(win::OSVERSIONINFOA);
        if (!win::GetVersionExA(basic)) {
            return 0;
        }
    }
    if (version.dwPlatformId == win::VER_PLATFORM_WIN32_WINDOWS) {
        return 1;
    }
    if (version.dwPlatformId == win::VER_PLATFORM_WIN32_NT) {
        // Major version 4 gives 2, while 5 and above give 0.
        return version.dwMajorVersion < 5 ? 2 : 0;
    }
    return 0;
}

int CFWUploadCtrl::OpenParallel(win::HANDLE* phPort, const char* pszPortName, int nPortMode,
                                DownloadKind nKind) {
    const win::DWORD flags = nPortMode == 0
                                 ? win::FILE_FLAG_OVERLAPPED | win::FILE_ATTRIBUTE_NORMAL
                                 : win::FILE_ATTRIBUTE_NORMAL;
    // Share mode 0 makes the open exclusive: it fails while another program holds the port.
    win::HANDLE hPort = win::CreateFileA(pszPortName, win::GENERIC_READ | win::GENERIC_WRITE, 0,
                                         nullptr, win::OPEN_EXISTING, flags, nullptr);
    *phPort = hPort;
    if (hPort == win::INVALID_HANDLE_VALUE) {
        m_dwLastOpenError = win::GetLastError();
        return kUploadOpenFailed;
    }
    win::PurgeComm(hPort, kPurgeAll);
    win::SetupComm(hPort, 1024, 0);
    if (nPortMode == 0) {
        PrepareOverlappedRecords();
    }
    win::COMMTIMEOUTS timeouts{};
    win::GetCommTimeouts(hPort, &timeouts);
    // A read ends after a 50 ms gap between bytes or 100 ms in total, whatever its capacity.
    timeouts.ReadIntervalTimeout = 50;
    timeouts.ReadTotalTimeoutMultiplier = 0;
    timeouts.ReadTotalTimeoutConstant = 100;
    timeouts.WriteTotalTimeoutMultiplier = 0;
    // The limit applies to each write call, not to each byte: 100 seconds for a font, 50 for other
    // kinds.
    timeouts.WriteTotalTimeoutConstant = nKind == kKindFont ? 100000 : 50000;
    win::SetCommTimeouts(hPort, &timeouts);
    return kUploadOk;
}

int CFWUploadCtrl::WriteParallel(win::HANDLE hPort, const win::BYTE* pBuffer, win::DWORD nBytes,
                                 int nPortMode) {
    win::DWORD written = 0;
    if (nPortMode != 0) {
        const win::BOOL ok = win::WriteFile(hPort, pBuffer, nBytes, &written, nullptr);
        // A blocking write that times out can report success with fewer bytes, so the count is
        // compared too.
        return ok && written == nBytes ? 1 : 0;
    }
    if (win::WriteFile(hPort, pBuffer, nBytes, &written, &m_ovWrite)) {
        return 1;
    }
    // Pending means the write was accepted but is unfinished; the wait below keeps the caller's
    // buffer and the record in use until it ends.
    if (win::GetLastError() == win::ERROR_IO_PENDING) {
        for (;;) {
            if (win::GetOverlappedResult(hPort, &m_ovWrite, &written, win::TRUE)) {
                return 1;
            }
            if (win::GetLastError() != win::ERROR_IO_INCOMPLETE) {
                break;
            }
        }
    }
    win::DWORD errors = 0;
    win::COMSTAT status{};
    win::ClearCommError(hPort, &errors, &status);
    return 0;
}

int CFWUploadCtrl::ReadParallel(win::HANDLE hPort, win::BYTE* pBuffer, win::DWORD nCapacity,
                                int nPortMode) {
    win::DWORD read = 0;
    if (nPortMode != 0) {
        win::Sleep(100);
        if (!win::ReadFile(hPort, pBuffer, nCapacity, &read, nullptr)) {
            return 0;
        }
        // Zero can mean a time-out as well as a failure.
        return static_cast<int>(read);
    }

    win::DWORD errors = 0;
    win::COMSTAT status{};
    // Nothing waiting: no read. A driver that cannot answer the query (it
    // need not support the serial status call) may still have the printer's
    // reply for us, so then the read goes ahead.
    if (win::ClearCommError(hPort, &errors, &status) && status.cbInQue == 0) {
        return 0;
    }
    if (win::ReadFile(hPort, pBuffer, nCapacity, &read, &m_ovRead)) {
        return static_cast<int>(read);
    }
    if (win::GetLastError() == win::ERROR_IO_PENDING) {
        for (;;) {
            if (win::GetOverlappedResult(hPort, &m_ovRead, &read, win::TRUE)) {
                return static_cast<int>(read);
            }
            if (win::GetLastError() != win::ERROR_IO_INCOMPLETE) {
                win::PurgeComm(hPort, kPurgeAll);
                win::ClearCommError(hPort, &errors, &status);
                return static_cast<int>(read);
            }
        }
    }
    // Reached when the read could not be started; the purge also discards any input still queued.
    win::PurgeComm(hPort, kPurgeAll);
    win::ClearCommError(hPort, &errors, &status);
    return 0;
}

}  // namespace kivo
