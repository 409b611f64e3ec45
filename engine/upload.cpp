// One whole download: the link chosen from the port name, opened, the
// printer probed and challenged, the frame sent, the link closed again on
// every path.
#include <cstring>
#include <string>

#include "engine/fw_upload_ctrl.h"
#include "platform/api.h"
#include "protocol/links.h"

namespace kivo {
namespace {

// Runs an upload as one blocking call. Upload clears the failure fields, picks a link method by
// port name and turns the returned code into a general failure reason for when no step recorded a
// finer one. Each link method reports a stage before opening, probing and handshake, and a failed
// probe or handshake ends it early. Handles stay local to the method, while the socket and the USB
// serial number sought live in members.
constexpr long kAllSocketEvents = win::FD_READ | win::FD_WRITE | win::FD_OOB | win::FD_ACCEPT |
                                  win::FD_CONNECT | win::FD_CLOSE;

}  // namespace

// A name shorter than three characters is no error: substr returns what there is, and the name
// counts as a network address. COM10 gives COM and so Serial, while com1 matches no prefix and
// goes to Network.
FrameLink LinkOfPortName(const std::string& portName) {
    const std::string head = portName.substr(0, 3);
    if (head == "USB") {
        return FrameLink::Usb;
    }
    if (head == "COM") {
        return FrameLink::Serial;
    }
    if (head == "LPT") {
        return FrameLink::Parallel;
    }
    return FrameLink::Network;
}

UploadResult CFWUploadCtrl::Upload(const UploadRequest& request) {
    // Cleared first, so the getters cannot report the failure of an earlier upload after this one.
    m_nLastFailure = kFailNone;
    m_nLastSocketError = 0;
    m_dwLastOpenError = 0;
    UploadResult result = kUploadOpenFailed;
    switch (LinkOfPortName(request.pszPortName)) {
    case FrameLink::Serial: result = UploadSerial(request); break;
    case FrameLink::Parallel: result = UploadParallel(request); break;
    case FrameLink::Usb: result = UploadUsb(request); break;
    case FrameLink::Network: result = UploadNetwork(request); break;
    }
    // Where the step that failed said nothing finer, the result says it.
    switch (result) {
    // Assigned directly rather than through SetFailure, so a reason noted on the way does not
    // outlive a success.
    case kUploadOk: m_nLastFailure = kFailNone; break;
    case kUploadOpenFailed: SetFailure(kFailPortOpen); break;
    case kUploadSettingsRefused: SetFailure(kFailSettingsRefused); break;
    case kUploadProbeFailed: SetFailure(kFailProbeUnanswered); break;
    default: SetFailure(kFailTransfer); break;
    }
    return result;
}

UploadResult CFWUploadCtrl::UploadSerial(const UploadRequest& r) {
    ReportStage(UploadStage::Open);
    win::HANDLE hPort = win::INVALID_HANDLE_VALUE;
    const int opened = OpenSerial(&hPort, r.pszPortName.c_str(), r.nBaudCode, r.nDataBits,
                                  r.nParity, r.nStopBits, r.nFlowControl, r.nKind);
    // A port that did not open leaves nothing to close; one that refused its settings is already
    // open, so that case waits until close exists.
    if (opened == kUploadOpenFailed) {
        return kUploadOpenFailed;
    }
    auto close = [&] {
        ReportStage(UploadStage::Close);
        win::CloseHandle(hPort);
    };
    if (opened == kUploadSettingsRefused) {
        close();
        return kUploadSettingsRefused;
    }
    ReportStage(UploadStage::Probe);
    if (!ProbeSerial(hPort)) {
        close();
        return kUploadProbeFailed;
    }
    ReportStage(UploadStage::Handshake);
    if (!HandshakeSerial(hPort)) {
        close();
        return kUploadProbeFailed;
    }
    const int sent = TransmitFrameSerial(hPort, r.pszFilePath.c_str(), r.nKind);
    close();
    return sent ? kUploadOk : kUploadTransferFailed;
}

UploadResult CFWUploadCtrl::UploadParallel(const UploadRequest& r) {
    ReportStage(UploadStage::Open);
    // Read once, so that opening, probing, handshake and transfer all work in the same mode.
    const int mode = GetPortMode();
    win::HANDLE hPort = win::INVALID_HANDLE_VALUE;
    if (OpenParallel(&hPort, r.pszPortName.c_str(), mode, r.nKind) != kUploadOk) {
        return kUploadOpenFailed;
    }
    auto close = [&] {
        ReportStage(UploadStage::Close);
        win::CloseHandle(hPort);
    };
    ReportStage(UploadStage::Probe);
    if (!ProbeParallel(hPort, mode)) {
        close();
        return kUploadProbeFailed;
    }
    ReportStage(UploadStage::Handshake);
    if (!HandshakeParallel(hPort, mode)) {
        close();
        // With no finer reason recorded, this -4 reaches the default case in Upload and becomes
        // kFailTransfer, where -3 would give kFailProbeUnanswered.
        return kUploadTransferFailed;  // -4 on this link, where the others give -3
    }
    const int sent = TransmitFrameParallel(hPort, r.pszFilePath.c_str(), mode, r.nKind);
    close();
    return sent ? kUploadOk : kUploadTransferFailed;
}

UploadResult CFWUploadCtrl::UploadUsb(const UploadRequest& r) {
    ReportStage(UploadStage::Open);
    // Must be set before OpenUsb, whose search compares device serials with it unless it is empty;
    // assigning it every time drops the serial of an earlier upload.
    m_strUsbSerial = std::string(protocol::UsbPortSerial(r.pszPortName));
    FreeSetupApi();  // a library left held by a half-failed load
    // LoadSetupApi returns 1 at once while a library is held, without looking at its entry points,
    // so the release above has to come first.
    if (!LoadSetupApi()) {
        return kUploadOpenFailed;
    }
    win::HANDLE hDevice = win::INVALID_HANDLE_VALUE;
    if (OpenUsb(&hDevice) != kUploadOk) {
        FreeSetupApi();
        return kUploadOpenFailed;
    }
    auto close = [&] {
        ReportStage(UploadStage::Close);
        FreeSetupApi();
        win::CloseHandle(hDevice);
    };
    ReportStage(UploadStage::Probe);
    if (!ProbeParallel(hDevice, 0)) {
        close();
        return kUploadProbeFailed;
    }
    ReportStage(UploadStage::Handshake);
    if (!HandshakeParallel(hDevice, 0)) {
        close();
        return kUploadProbeFailed;
    }
    const int sent = TransmitFrameUsb(hDevice, r.pszFilePath.c_str(), r.nKind);
    close();
    return sent ? kUploadOk : kUploadTransferFailed;
}

UploadResult CFWUploadCtrl::UploadNetwork(const UploadRequest& r) {
    ReportStage(UploadStage::Open);
    // A fresh socket object for every network upload; the previous one goes.
    m_pSocket = std::make_unique<CNotifySocket>();
    if (!m_pSocket->Create(0, win::SOCK_STREAM, kAllSocketEvents, nullptr)) {
        return kUploadOpenFailed;
    }
    // Only starts the connection; the probe's first writes wait for it. An
    // address the system knows no route to fails here already.
    if (!m_pSocket->Connect(r.pszPortName.c_str(), protocol::kPrinterTcpPort)) {
        // A non-blocking connect normally returns false with WSAEWOULDBLOCK while it is still
        // under way, so this does not end the upload.
        NoteSocketError(win::CAsyncSocket::GetLastError());
    }
    m_pSocket->SetNotifyWindow(m_hNotifyWnd);
    auto close = [&] {
        ReportStage(UploadStage::Close);
        // Closes the connection only; the object stays in m_pSocket until the next network upload
        // replaces it.
        m_pSocket->Close();
    };
    ReportStage(UploadStage::Probe);
    if (!ProbeNetwork()) {
        close();
        return kUploadProbeFailed;
    }
    ReportStage(UploadStage::Handshake);
    if (!HandshakeNetwork()) {
        close();
        return kUploadProbeFailed;
    }
    const int sent = TransmitFrameNetwork(r.pszFilePath.c_str(), r.nKind);
    close();
    return sent ? kUploadOk : kUploadTransferFailed;
}

}  // namespace kivo
