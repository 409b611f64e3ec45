// The eight download commands of the main window: the file checks, the
// confirmation, the wait cursor and progress window around the upload (which
// runs on a worker thread), the download log and the result boxes.
#include <cctype>
#include <string>

#include "platform/api.h"
#include "platform/error_text.h"

#include "core/download_log.h"
#include "core/failure_text.h"
#include "core/file_checks.h"
#include "frontend/fixed_tables.h"
#include "core/port_status.h"
#include "settings/display_text.h"
#include "settings/first_run.h"
#include "frontend/upload_dlg.h"
#include "frontend/upload_progress_wnd.h"
#include "platform/winsock.h"
#include "protocol/links.h"
#include "res/dialog_templates.h"

namespace kivo {

using namespace ui;

namespace {
constexpr char kMsgLogFailedTitle[] = "Download Log";
constexpr char kMsgSettingsErrorTitle[] = "Settings Error";
}  // namespace

void CUploadDlg::OnDownloadFw1() { DownloadFirmware(kKindFw1); }
void CUploadDlg::OnDownloadFw2() { DownloadFirmware(kKindFw2); }
void CUploadDlg::OnDownloadFw3() { DownloadFirmware(kKindFw3); }
void CUploadDlg::OnDownloadFwAll() { DownloadFirmware(kKindFwAll); }
void CUploadDlg::OnDownloadTemp() { DownloadFirmware(kKindTemp); }
void CUploadDlg::OnDownloadFont() { DownloadFont(kKindFont); }
void CUploadDlg::OnDownloadFlash2() { DownloadFont(kKindFlash2); }
void CUploadDlg::OnDownloadHanja() { DownloadFont(kKindHanja); }

// Kinds 1 to 5.
void CUploadDlg::DownloadFirmware(DownloadKind nKind) {
    if (m_strPathName.empty()) {
        MessageBox(kMsgSelectFile, kMsgFileErrorTitle, MB_ICONEXCLAMATION);
        return;
    }
    if (!PassesExtensionTest(m_strPathName, nKind)) {
        MessageBox(kMsgSelectBinaryFile, kMsgFileErrorTitle, MB_ICONEXCLAMATION);
        return;
    }
    if (RefuseEmptyFile()) return;
    if (RefuseFileOutsideImage(nKind)) return;
    if (RefuseWithoutAnswerMask()) return;
    if (RefuseIncompleteAddress()) return;
    if (MessageBox(kMsgFirmwareConfirm, kMsgFirmwareConfirmTitle, MB_YESNO, ConfirmationDetail(nKind)) != IDYES) {
        return;
    }

    BeginWaitCursor();
    SetPortNameText(SelectedPortText());
    const int nSpeed = m_cboSpeed.GetCurSel();
    if (m_cboPort.GetCurSel() == kPortIndexNetwork) SetPortNameText(IpAddressText());
    const UploadResult nResult = UploadWithProgress(nKind, nSpeed, kMsgFirmwareConfirmTitle);
    EndWaitCursor();
    ReportResult(nResult, nKind);
}

// Kinds 6 to 8: no name test; the font kinds' size test comes after the
// confirmation, kind 7's test against the image before it.
void CUploadDlg::DownloadFont(DownloadKind nKind) {
    if (m_strPathName.empty()) {
        MessageBox(kMsgSelectFile, kMsgFileErrorTitle, MB_ICONEXCLAMATION);
        return;
    }
    if (RefuseEmptyFile()) return;
    if (RefuseFileOutsideImage(nKind)) return;
    if (RefuseWithoutAnswerMask()) return;
    if (RefuseIncompleteAddress()) return;
    if (MessageBox(kMsgFontConfirm, kMsgFontConfirmTitle, MB_YESNO, ConfirmationDetail(nKind)) != IDYES) return;

    BeginWaitCursor();
    SetPortNameText(SelectedPortText());
    const int nSpeed = m_cboSpeed.GetCurSel();
    if (FontSizeLimit(nKind) != 0) {
        switch (CheckFontSize(m_strPathName, nKind)) {
            case FontSizeCheck::Ok: break;
            case FontSizeCheck::TooBig:
                EndWaitCursor();
                MessageBox(nKind == kKindFont ? kMsgFont2TooBig : kMsgFont3TooBig, kMsgFontSizeError,
                           MB_ICONEXCLAMATION);
                return;
            case FontSizeCheck::CannotOpen: {
                // Not a size problem: say which file and why.
                const std::string why = win::DescribeError(win::GetLastError());
                EndWaitCursor();
                MessageBox("The file " + DisplayText(m_strPathName) + " cannot be opened: " + why +
                               " (in use by another program?).",
                           kMsgFileErrorTitle, MB_ICONEXCLAMATION);
                return;
            }
        }
    }
    if (m_cboPort.GetCurSel() == kPortIndexNetwork) SetPortNameText(IpAddressText());
    const UploadResult nResult = UploadWithProgress(nKind, nSpeed, kMsgFontConfirmTitle);
    EndWaitCursor();
    ReportResult(nResult, nKind);
}

// An empty file would put zeros (or an empty font) into the printer's flash:
// it is refused before anything else is asked.
bool CUploadDlg::RefuseEmptyFile() {
    if (!IsEmptyFile(m_strPathName)) return false;
    MessageBox("The file " + DisplayText(m_strPathName) + " is empty: there is nothing to download.", kMsgFileErrorTitle,
               MB_ICONEXCLAMATION);
    return true;
}

// A firmware kind sends a fixed window of the image: a file that ends before
// the window would put only zeros into the printer's flash, and one larger
// than the image would lose its tail. Either is refused before anything else
// is asked; the detail names the file, its size and what the kind needs.
bool CUploadDlg::RefuseFileOutsideImage(DownloadKind nKind) {
    const FrameLink link = m_cboPort.GetCurSel() == kPortIndexNetwork ? FrameLink::Network
                                                                      : LinkOfPortName(SelectedPortText());
    const std::string problem = ImageFitProblem(m_strPathName, DisplayText(m_strPathName), nKind, link);
    if (problem.empty()) return false;
    MessageBox(kMsgSelectBinaryFile, kMsgFileErrorTitle, MB_ICONEXCLAMATION, problem + ".");
    return true;
}

// Without the answer mask no printer can pass the handshake: the upload would
// only end in a communication error that blames the link. The box names
// where the settings were looked for and the example to start from; the
// window shows it at start-up too.
bool CUploadDlg::RefuseWithoutAnswerMask() {
    if (m_settings.answer_mask) return false;
    MessageBox(MissingAnswerMaskText(m_settings, ProcessEnvironment(), ProcessIsPrivileged()),
               kMsgSettingsErrorTitle, MB_ICONEXCLAMATION);
    return true;
}

// A blank field of the printer's address would count as 0 and send the
// download to another printer: the address is refused, before anything
// else is asked, until all four fields are filled in. So is an address
// whose fields do not show all their digits: the operator must see the
// address the download goes to.
bool CUploadDlg::RefuseIncompleteAddress() {
    if (m_cboPort.GetCurSel() != kPortIndexNetwork) return false;
    DWORD dwAddress = 0;
    if (m_ipAddress.GetAddress(dwAddress) != 4) {
        MessageBox("The printer's address \"" + DisplayText(m_ipAddress.GetWindowText()) +
                       "\" is not complete: all four fields of the address are needed.",
                   kMsgPortErrorTitle, MB_ICONEXCLAMATION);
        return true;
    }
    if (m_ipAddress.IsShownWhole() == FALSE) {
        MessageBox("The printer's address \"" + DisplayText(m_ipAddress.GetWindowText()) +
                       "\" does not show whole in its fields: check it before downloading.",
                   kMsgPortErrorTitle, MB_ICONEXCLAMATION);
        return true;
    }
    return false;
}

std::string CUploadDlg::ConfirmationDetail(DownloadKind nKind) {
    static constexpr struct {
        DownloadKind kind;
        int button;
    } kButtons[] = {
        {kKindFw1, res::kIdcFw1Download},     {kKindFw2, res::kIdcFw2Download},
        {kKindFw3, res::kIdcFw3Download},     {kKindFwAll, res::kIdcFwAllDownload},
        {kKindTemp, res::kIdcTempDownload},   {kKindFont, res::kIdcFontDownload},
        {kKindFlash2, res::kIdcFlash2Download}, {kKindHanja, res::kIdcHanjaDownload},
    };
    CString caption;
    for (const auto& b : kButtons) {
        if (b.kind == nKind) {
            if (CWnd* button = GetDlgItem(b.button)) caption = button->GetWindowText();
        }
    }
    const int nPort = m_cboPort.GetCurSel();
    CString target = SelectedPortText();
    if (nPort == kPortIndexNetwork) {
        target = "the printer at " + IpAddressText() + ", TCP port " + std::to_string(protocol::kPrinterTcpPort);
    } else if (IsSerialPortIndex(nPort)) {
        if (const char* speed = SpeedText(m_cboSpeed.GetCurSel())) target += std::string(" at ") + speed + " bit/s";
    }
    return "File: " + DisplayText(m_strPathName) + "\nDownload: " + caption + "\nTo: " + target;
}

CString CUploadDlg::SelectedPortText() const {
    CString text;
    const int nPort = m_cboPort.GetCurSel();
    if (nPort >= 0) m_cboPort.GetLBText(nPort, text);
    return text;
}

// The IP control's address in dotted form; blank fields count as 0.
CString CUploadDlg::IpAddressText() const {
    DWORD dwAddress = 0;
    m_ipAddress.GetAddress(dwAddress);
    return win::inet_ntoa(win::htonl(dwAddress));
}

UploadResult CUploadDlg::UploadWithProgress(DownloadKind nKind, int nSpeed, const CString& caption) {
    UploadRequest request;
    request.pszPortName = PortNameText();
    request.nBaudCode = BaudCodeOfSpeedIndex(nSpeed);
    request.nDataBits = 8;
    request.nParity = 0;
    request.nStopBits = 1;
    request.nFlowControl = 1;
    request.pszFilePath = m_strPathName;
    request.nKind = nKind;

    // The progress window closes when this returns, before any result box.
    CUploadProgressWnd progress(this, caption, request.pszPortName);
    m_fwUploadCtrl.SetProgressObserver(&progress);
    // One upload at a time, on a worker thread; this thread keeps the
    // window's event loop and leaves the engine alone until the worker has
    // been joined. The progress window is modal meanwhile: no other command
    // can start.
    UploadResult nResult = kUploadTransferFailed;
    progress.RunUpload([&] { nResult = Upload(request); });
    m_fwUploadCtrl.SetProgressObserver(nullptr);
    m_strNotTaken = progress.NotTakenText();
    return nResult;
}

UploadResult CUploadDlg::Upload(const UploadRequest& request) { return m_fwUploadCtrl.Upload(request); }

std::string CUploadDlg::LogPath() const {
    return m_settings.log_path.empty() ? DefaultLogPath(ProcessEnvironment()) : m_settings.log_path;
}

void CUploadDlg::ReportResult(UploadResult nResult, DownloadKind nKind) {
    switch (nResult) {
        case kUploadOk: {
            std::string error;
            const std::string logPath = LogPath();
            const bool logged = AppendDownloadLog(logPath, m_strPathName, nKind, &error);
            // The log's path comes from the settings or the environment.
            const std::string shownLog = DisplayText(logPath);
            // The file is in the printer whether or not the log took its line;
            // the detail says where the line went. A line that could not be
            // written gets a warning box of its own, with the reason.
            MessageBox(kMsgFirmwareDone, kMsgFirmwareDoneTitle, MB_ICONINFORMATION,
                       logged ? "Its line is in the download log " + shownLog + "."
                              : "Its line could not be written to the download log " + shownLog + ".");
            if (!logged) {
                MessageBox("The download succeeded, but its line could not be written to the "
                           "download log " + shownLog + ":\n" + DisplayText(error),
                           kMsgLogFailedTitle, MB_ICONEXCLAMATION);
            }
            break;
        }
        case kUploadOpenFailed:
            // The port's device and what stands in the way, for the operator to act on.
            MessageBox(kMsgCannotOpenPort, kMsgPortErrorTitle, MB_ICONEXCLAMATION,
                       DisplayLines(PortProblem(PortNameText(),
                                                m_fwUploadCtrl.GetLastOpenError() == win::ERROR_SHARING_VIOLATION)));
            break;
        case kUploadSettingsRefused:
            MessageBox(kMsgCannotOpenPort, kMsgPortErrorTitle, MB_ICONEXCLAMATION,
                       PortNameText() + " (" + DisplayText(PortDevice(PortNameText())) +
                           ") refused its line settings.");
            break;
        case kUploadProbeFailed:
        case kUploadTransferFailed: {
            // What went wrong, below the text: how much of the frame the
            // printer did not take, or why the printer could not be reached
            // or proved to be of the family.
            const UploadFailure failure = m_fwUploadCtrl.GetLastFailure();
            std::string detail = m_strNotTaken;
            if (detail.empty() && failure != kFailNone) {
                detail = DescribeUploadFailure(failure, PortNameText(), LinkOfPortName(PortNameText()),
                                               DisplayText(m_settings.source), m_fwUploadCtrl.GetLastSocketError());
            }
            if (detail.empty()) {
                MessageBox(kMsgCannotTransmit, kMsgCommErrorTitle, MB_ICONEXCLAMATION);
            } else {
                detail += ".";
                detail[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(detail[0])));
                MessageBox(kMsgCannotTransmit, kMsgCommErrorTitle, MB_ICONEXCLAMATION, detail);
            }
            break;
        }
        default:
            break;
    }
}

}  // namespace kivo
