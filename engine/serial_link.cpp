// The serial link: COM1..COM10, opened for plain blocking I/O and held
// exclusively for one upload.
#include <cstring>
#include <string>

#include "engine/fw_upload_ctrl.h"
#include "platform/api.h"

namespace kivo {
namespace {

// Line speed of a baud code 3..10; 0 for any other code (the port keeps its speed).
win::DWORD BaudRateOf(int nBaudCode) {
    switch (nBaudCode) {
    case 3: return win::CBR_1200;
    case 4: return win::CBR_2400;
    case 5: return win::CBR_4800;
    case 6: return win::CBR_9600;
    case 7: return win::CBR_19200;
    case 8: return win::CBR_38400;
    case 9: return win::CBR_57600;
    case 10: return win::CBR_115200;
    default: return 0;
    }
}

// Milliseconds a write may take per byte: 57600 (76800 for a font) divided
// by the baud code. A code of 0 or below, which no caller produces, counts as
// code 1: the longest of these time-outs, and no division by zero.
win::DWORD WriteMultiplierOf(int nBaudCode, DownloadKind nKind) {
    const int numerator = nKind == kKindFont ? 76800 : 57600;
    const int divisor = nBaudCode > 0 ? nBaudCode : 1;
    return static_cast<win::DWORD>(numerator / divisor);
}

}  // namespace

int CFWUploadCtrl::OpenSerial(win::HANDLE* phPort, const char* pszPortName, int nBaudCode,
                              int /*nDataBits*/, int nParity, int /*nStopBits*/,
                              int /*nFlowControl*/, DownloadKind nKind) {
    // COM10 and any longer name that starts with COM1 go through the device
    // namespace; COM1 to COM9 are opened by their plain names.
    std::string deviceName = pszPortName;
    if (std::strncmp(pszPortName, "COM1", 4) == 0 && std::strlen(pszPortName) > 4) {
        deviceName = std::string("\\\\.\\") + pszPortName;
    }

    win::HANDLE hPort = win::CreateFileA(deviceName.c_str(), win::GENERIC_READ | win::GENERIC_WRITE,
                                         0, nullptr, win::OPEN_EXISTING, 0, nullptr);
    *phPort = hPort;
    if (hPort == win::INVALID_HANDLE_VALUE) {
        m_dwLastOpenError = win::GetLastError();
        return kUploadOpenFailed;
    }

    win::PurgeComm(hPort, win::PURGE_TXABORT | win::PURGE_RXABORT | win::PURGE_TXCLEAR |
                              win::PURGE_RXCLEAR);
    win::SetupComm(hPort, 1024, 1024);

    win::COMMTIMEOUTS timeouts{};
    win::GetCommTimeouts(hPort, &timeouts);
    timeouts.ReadIntervalTimeout = 10;
    timeouts.ReadTotalTimeoutMultiplier = 0;
    timeouts.ReadTotalTimeoutConstant = 100;
    timeouts.WriteTotalTimeoutMultiplier = WriteMultiplierOf(nBaudCode, nKind);
    timeouts.WriteTotalTimeoutConstant = 0;
    win::SetCommTimeouts(hPort, &timeouts);

    win::DCB dcb{};
    dcb.DCBlength = sizeof(win::DCB);
    win::GetCommState(hPort, &dcb);
    dcb.DCBlength = sizeof(win::DCB);
    if (const win::DWORD rate = BaudRateOf(nBaudCode); rate != 0) {
        dcb.BaudRate = rate;
    }
    dcb.ByteSize = 8;
    if (nParity == 0) {
        dcb.Parity = win::NOPARITY;
    } else if (nParity == 1) {
        dcb.Parity = win::EVENPARITY;
    } else if (nParity == 2) {
        dcb.Parity = win::ODDPARITY;
    }
    dcb.StopBits = win::ONESTOPBIT;
    dcb.fBinary = 1;
    dcb.fParity = 0;
    dcb.fOutxCtsFlow = 1;
    dcb.fOutxDsrFlow = 1;
    dcb.fDtrControl = win::DTR_CONTROL_ENABLE;
    dcb.fDsrSensitivity = 0;
    dcb.fTXContinueOnXoff = 1;
    dcb.fOutX = 0;
    dcb.fErrorChar = 0;
    dcb.fNull = 0;
    dcb.fRtsControl = win::RTS_CONTROL_ENABLE;
    dcb.fAbortOnError = 0;
    if (!win::SetCommState(hPort, &dcb)) {
        return kUploadSettingsRefused;  // the port stays open; the caller closes it
    }
    return kUploadOk;
}

int CFWUploadCtrl::WriteSerial(win::HANDLE hPort, const win::BYTE* pBuffer, win::DWORD nBytes) {
    win::DWORD written = 0;
    const win::BOOL ok = win::WriteFile(hPort, pBuffer, nBytes, &written, nullptr);
    return ok && written == nBytes ? 1 : 0;
}

int CFWUploadCtrl::ReadSerial(win::HANDLE hPort, win::BYTE* pBuffer, win::DWORD nCapacity) {
    win::DWORD read = 0;
    if (!win::ReadFile(hPort, pBuffer, nCapacity, &read, nullptr)) {
        return 0;
    }
    return static_cast<int>(read);
}

}  // namespace kivo
