#include "frontend/upload_dlg.h"

#include "frontend/about_dlg.h"
#include "frontend/fixed_tables.h"
#include "core/port_status.h"
#include "res/dialog_templates.h"

namespace kivo {

using namespace ui;

namespace {
constexpr char kInitialFileName[] = "File name";
constexpr char kLineSettingsText[] = "Data Length=8, Stop bit=1, Parity=None, Handshake=DTR/DSR";
constexpr int kAccessCodeMaxChars = 10;
constexpr char kFileFilter[] =
    "Binary File(*.Bin)|*.BIN|Hex File(*.Hex)|*.HEX|Font File(*.Fnt)|*.FNT|All|*.*||";

// Why a control is disabled, said while the pointer rests on it; the
// captions stay as the window has always had them.
constexpr char kTipByAccessCode[] = "Enabled by the service access code";
constexpr char kTipFlash2[] =
    "Not available in this version: no service access code enables the second flash download";
constexpr char kTipAccessCode[] =
    "The service access code is not taken in this version of the window: the box stays "
    "disabled, and with it F/W3 Download(b) and TEMP Download(b)";
}  // namespace

CUploadDlg::CUploadDlg(const Settings& settings, CWnd* pParent)
    : CDialog(res::kIddMainDialog, pParent),
      m_strFileName(kInitialFileName),
      m_strLineSettings(kLineSettingsText),
      m_hIcon(AfxGetApp() != nullptr ? AfxGetApp()->LoadIcon(res::kIdrMainFrame) : HICON{res::kIdrMainFrame}),
      m_settings(settings),
      m_accessCodes(settings.access_codes ? AccessCodeTable(*settings.access_codes) : AccessCodeTable()) {
    if (m_settings.answer_mask) m_fwUploadCtrl.SetAnswerMask(*m_settings.answer_mask);
}

void CUploadDlg::DoDataExchange(CDataExchange* pDX) {
    CDialog::DoDataExchange(pDX);
    DDX_Control(pDX, res::kIdcIpAddressLabel, m_stcIpAddressLabel);
    DDX_Control(pDX, res::kIdcIpAddress, m_ipAddress);
    DDX_Control(pDX, res::kIdcFontDownload, m_btnFontDownload);
    DDX_Control(pDX, res::kIdcTempDownload, m_btnTempDownload);
    DDX_Control(pDX, res::kIdcFwAllDownload, m_btnFwAllDownload);
    DDX_Control(pDX, res::kIdcFw3Download, m_btnFw3Download);
    DDX_Control(pDX, res::kIdcFw2Download, m_btnFw2Download);
    DDX_Control(pDX, res::kIdcFw1Download, m_btnFw1Download);
    DDX_Control(pDX, res::kIdcFileOpen, m_btnFileOpen);
    DDX_Control(pDX, res::kIdcBaudrateLabel, m_stcBaudrateLabel);
    DDX_Control(pDX, res::kIdcPort, m_cboPort);
    DDX_Control(pDX, res::kIdcSpeed, m_cboSpeed);
    DDX_Text(pDX, res::kIdcFileName, m_strFileName);
    DDX_Text(pDX, res::kIdcLineSettings, m_strLineSettings);
    DDX_Text(pDX, res::kIdcPassword, m_strAccessCode);
    DDV_MaxChars(pDX, m_strAccessCode, kAccessCodeMaxChars);
}

BEGIN_MESSAGE_MAP(CUploadDlg, CDialog)
    ON_WM_SYSCOMMAND()
    ON_CBN_SELCHANGE(res::kIdcPort, &CUploadDlg::OnSelChangePort)
    ON_CBN_SELCHANGE(res::kIdcSpeed, &CUploadDlg::OnSelChangeBaud)
    ON_BN_CLICKED(res::kIdcFileOpen, &CUploadDlg::OnFileOpen)
    ON_BN_CLICKED(res::kIdcFw1Download, &CUploadDlg::OnDownloadFw1)
    ON_BN_CLICKED(res::kIdcFw2Download, &CUploadDlg::OnDownloadFw2)
    ON_BN_CLICKED(res::kIdcFw3Download, &CUploadDlg::OnDownloadFw3)
    ON_BN_CLICKED(res::kIdcFwAllDownload, &CUploadDlg::OnDownloadFwAll)
    ON_BN_CLICKED(res::kIdcTempDownload, &CUploadDlg::OnDownloadTemp)
    ON_BN_CLICKED(res::kIdcFontDownload, &CUploadDlg::OnDownloadFont)
    ON_BN_CLICKED(res::kIdcFlash2Download, &CUploadDlg::OnDownloadFlash2)
    ON_BN_CLICKED(res::kIdcHanjaDownload, &CUploadDlg::OnDownloadHanja)
    ON_EN_CHANGE(res::kIdcPassword, &CUploadDlg::CheckAccessCode)
END_MESSAGE_MAP()

BOOL CUploadDlg::OnInitDialog() {
    CDialog::OnInitDialog();

    // Linux window managers keep the title bar's menu to themselves, so the
    // About item goes into the window's context menu.
    if (CMenu* pSysMenu = GetSystemMenu(FALSE)) {
        const CString strAboutMenu = LoadString(res::kIdsAboutBox);
        if (!strAboutMenu.empty()) {
            pSysMenu->AppendMenu(MF_SEPARATOR);
            pSysMenu->AppendMenu(MF_STRING, IDM_ABOUTBOX, strAboutMenu);
        }
    }

    SetIcon(m_hIcon, TRUE);
    SetIcon(m_hIcon, FALSE);

    std::string strMissing;
    for (const char* text : kPortTexts) {
        // Each serial and parallel port shows the device it stands for here;
        // one whose device is missing is greyed (its text stays the port's
        // name, which the downloads take), and the list's tooltip names them.
        const int nIndex = m_cboPort.AddString(text);
        const std::string device = PortDevice(text);
        if (device.empty()) continue;
        m_cboPort.SetItemToolTip(nIndex, device);
        if (DeviceMissing(device)) {
            m_cboPort.SetItemGrayed(nIndex, TRUE);
            strMissing += (strMissing.empty() ? "" : ", ") + (device == text ? device : text + (" (" + device + ")"));
        }
    }
    if (!strMissing.empty()) m_cboPort.SetToolTipText("Ports whose device is missing: " + strMissing);
    for (const char* text : kSpeedTexts) m_cboSpeed.AddString(text);
    m_cboPort.SetCurSel(kInitialPortIndex);
    m_cboSpeed.SetCurSel(kInitialSpeedIndex);
    OnSelChangePort();

    m_btnFw3Download.SetToolTipText(kTipByAccessCode);
    m_btnTempDownload.SetToolTipText(kTipByAccessCode);
    if (CWnd* pFlash2 = GetDlgItem(res::kIdcFlash2Download)) pFlash2->SetToolTipText(kTipFlash2);
    for (const int nID : {res::kIdcPassword, res::kIdcPasswordLabel}) {
        if (CWnd* pAccessCode = GetDlgItem(nID)) pAccessCode->SetToolTipText(kTipAccessCode);
    }

    UpdateData(TRUE);
    UpdateData(FALSE);

    if (m_bSayMissingAnswerMask) CallWhenShown([this] { RefuseWithoutAnswerMask(); });
    return TRUE;
}

void CUploadDlg::OnSysCommand(UINT nID, LPARAM lParam) {
    if ((nID & 0xFFF0u) == IDM_ABOUTBOX) {
        CAboutDlg dlgAbout(this);
        dlgAbout.DoModal();
    } else {
        CDialog::OnSysCommand(nID, lParam);
    }
}

void CUploadDlg::OnSelChangePort() {
    UpdateData(TRUE);
    const int nPort = m_cboPort.GetCurSel();
    if (nPort == kPortIndexNetwork) {
        // The address comes from the IP control; the speed list keeps its state.
        m_ipAddress.EnableWindow(TRUE);
        m_stcIpAddressLabel.EnableWindow(TRUE);
    } else {
        const BOOL bSerial = nPort >= kPortIndexFirstSerial ? TRUE : FALSE;
        m_cboSpeed.EnableWindow(bSerial);
        m_stcBaudrateLabel.EnableWindow(bSerial);
        m_ipAddress.EnableWindow(FALSE);
        m_stcIpAddressLabel.EnableWindow(FALSE);
    }
    UpdateData(FALSE);
}

void CUploadDlg::OnSelChangeBaud() {
    UpdateData(TRUE);
    UpdateData(FALSE);
}

void CUploadDlg::OnFileOpen() {
    m_strPathName.clear();
    CFileDialog dlg(TRUE, nullptr, nullptr, OFN_HIDEREADONLY | OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST,
                    kFileFilter, this);
    dlg.m_ofn.nFilterIndex = 1;
    if (dlg.DoModal() != IDOK) {
        // No file is chosen any more: the field says so, rather than showing
        // a path that no download would use.
        UpdateData(TRUE);
        m_strFileName = kInitialFileName;
        UpdateData(FALSE);
        return;
    }
    UpdateData(TRUE);
    // The whole path, however long.
    m_strPathName = dlg.GetPathName();
    m_strFileName = m_strPathName;
    UpdateData(FALSE);
}

// The service lock: a text that composes to one of the stored codes opens the
// six image and font downloads; any other text closes them. Nothing else
// changes.
void CUploadDlg::CheckAccessCode() {
    UpdateData(TRUE);
    UpdateData(FALSE);
    const BOOL bEnable = m_accessCodes.Matches(m_strAccessCode) ? TRUE : FALSE;
    m_btnFw1Download.EnableWindow(bEnable);
    m_btnFw2Download.EnableWindow(bEnable);
    m_btnFw3Download.EnableWindow(bEnable);
    m_btnFwAllDownload.EnableWindow(bEnable);
    m_btnTempDownload.EnableWindow(bEnable);
    m_btnFontDownload.EnableWindow(bEnable);
}

}  // namespace kivo
