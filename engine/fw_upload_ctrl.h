// The upload engine's one object. It holds what the links need from one upload
// to the next; every link and protocol operation is one of its members.
//
// Results are plain integers: link primitives return 1 for success and 0 for
// failure (reads return a byte count); the opens return 0 or a negative
// UploadResult code.
#pragma once

#include <array>
#include <memory>
#include <string>

#include "engine/notify_socket.h"
#include "engine/upload_progress.h"
#include "engine/upload_types.h"
#include "platform/object.h"
#include "platform/win_types.h"
#include "protocol/challenge.h"

namespace kivo {

// The five bytes the printers of the served family apply to a challenge.
using protocol::AnswerMask;

// Receives the device path of a USB printer interface and then the open
// suffix: 256 characters with the terminator, so a usable path has at most 248.
using DevicePathBuffer = std::array<char, 256>;

class CFWUploadCtrl : public CObject {
    DECLARE_DYNCREATE(CFWUploadCtrl)

public:
    CFWUploadCtrl();
    ~CFWUploadCtrl() override;

    // --- Set up by the program before the first upload ----------------------
    // The handshake's answer mask, from the settings. Without one no printer
    // can pass the handshake.
    void SetAnswerMask(const AnswerMask& mask) { m_answerMask = mask; m_bHasAnswerMask = true; }
    bool HasAnswerMask() const { return m_bHasAnswerMask; }
    // An observer of the upload's stages and bytes, or null. Not owned.
    void SetProgressObserver(UploadProgressObserver* pObserver) { m_pProgress = pObserver; }

    // --- One whole upload ----------------------------------------------------
    UploadResult Upload(const UploadRequest& request);
    // Why the last upload failed (kFail..., upload_types.h), kFailNone after
    // a success; and for a network upload that never reached the printer,
    // the socket's own error (WSAECONNREFUSED, WSAENETUNREACH, ...), else 0.
    UploadFailure GetLastFailure() const { return m_nLastFailure; }
    int GetLastSocketError() const { return m_nLastSocketError; }
    // For a serial or parallel port that did not open: the open's own error
    // (ERROR_SHARING_VIOLATION for a port another program holds), else 0.
    win::DWORD GetLastOpenError() const { return m_dwLastOpenError; }

    // --- Frame transfer ------------------------------------------------------
    int TransmitFrameSerial(win::HANDLE hPort, const char* pszFilePath, DownloadKind nKind);
    int TransmitFrameParallel(win::HANDLE hPort, const char* pszFilePath, int nPortMode,
                              DownloadKind nKind);
    int TransmitFrameUsb(win::HANDLE hDevice, const char* pszFilePath, DownloadKind nKind);
    int TransmitFrameNetwork(const char* pszFilePath, DownloadKind nKind);

    // --- Device probe and handshake -------------------------------------------
    int ProbeSerial(win::HANDLE hPort);
    int ProbeParallel(win::HANDLE hPort, int nPortMode);
    int ProbeNetwork();
    int HandshakeSerial(win::HANDLE hPort);
    int HandshakeParallel(win::HANDLE hPort, int nPortMode);
    int HandshakeNetwork();
    int NextChallengeByte();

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
    // After the settle pause: waits, within a bound, until the printer has
    // acknowledged every byte of the frame. 1 when it has; 0 when the
    // connection failed or bytes were still not taken when the wait ended.
    int ConfirmNetwork(std::size_t nFrameBytes);

    // The window each new socket notifies; nothing sets it, so it stays empty.
    win::HWND m_hNotifyWnd = nullptr;
    // Overlapped records of the parallel and USB reads and writes.
    win::OVERLAPPED m_ovRead{};
    win::OVERLAPPED m_ovWrite{};
    // The SetupAPI module while a USB upload holds it.
    win::HMODULE m_hSetupApi = nullptr;
    // The serial number the USB upload asks for ("USB:SERIAL"); empty: the
    // first printer of the family found.
    std::string m_strUsbSerial;
    // The current socket, owned; every network upload replaces it.
    std::unique_ptr<CNotifySocket> m_pSocket;

private:
    void ReportStage(UploadStage stage) {
        if (m_pProgress != nullptr) {
            m_pProgress->OnStage(stage);
        }
    }
    void ReportBytes(std::size_t written, std::size_t total) {
        if (m_pProgress != nullptr) {
            m_pProgress->OnBytesWritten(written, total);
        }
    }
    // Builds the challenge message into msg and the expected answer.
    void BuildChallenge(protocol::ChallengeMessage& msg, protocol::ChallengeBytes& expected);
    // 1 when the probe was answered; else the reason is kept, and 0.
    int ProbeAnswered(bool answered);
    // 1 when `count` bytes arrived and begin with the expected answer; else
    // the reason (none, or a wrong answer) is kept, and 0.
    int ChallengeAnswered(int count, const win::BYTE (&answer)[protocol::kChallengeAnswerCapacity],
                          const protocol::ChallengeBytes& expected);
    static bool AnswerMatches(const win::BYTE (&answer)[protocol::kChallengeAnswerCapacity],
                              const protocol::ChallengeBytes& expected);
    // Writes a frame in blocks of `blockSize` with `write`; 1 when all went.
    template <class WriteBlock>
    int TransmitBlocks(const char* pszFilePath, DownloadKind nKind, FrameLink link,
                       std::size_t blockSize, WriteBlock write, std::size_t* pFrameBytes = nullptr);
    UploadResult UploadSerial(const UploadRequest& request);
    UploadResult UploadParallel(const UploadRequest& request);
    UploadResult UploadUsb(const UploadRequest& request);
    UploadResult UploadNetwork(const UploadRequest& request);

    // The first reason met wins: a later, more general one does not replace it.
    void SetFailure(UploadFailure failure) {
        if (m_nLastFailure == kFailNone) {
            m_nLastFailure = failure;
        }
    }
    // Keeps the first socket error that says more than "not yet connected".
    void NoteSocketError(int error);
    // A network probe whose write failed: why the connection did not serve.
    UploadFailure ConnectionFailure() const;

    UploadFailure m_nLastFailure = kFailNone;
    int m_nLastSocketError = 0;
    win::DWORD m_dwLastOpenError = 0;
    AnswerMask m_answerMask{};
    bool m_bHasAnswerMask = false;
    UploadProgressObserver* m_pProgress = nullptr;

    // Zeroes both overlapped records' offsets and gives each a new event, the
    // read record first; the events of an earlier open are released.
    void PrepareOverlappedRecords();
    void ReleaseOverlappedEvents();
};

}  // namespace kivo
