// The main window (template 102): port and speed lists, the printer's
// address, the chosen file, the download buttons and the service access code.
#pragma once

#include "engine/fw_upload_ctrl.h"
#include "core/access_code.h"
#include "frontend/framework/afxwin.h"
#include "settings/settings.h"

namespace kivo {

// The About item's command in the window's own menu.
inline constexpr ui::UINT IDM_ABOUTBOX = 0x0010;

class CUploadDlg : public ui::CDialog {
public:
    explicit CUploadDlg(const Settings& settings = {}, ui::CWnd* pParent = nullptr);

    // At the program's start: once the window shows, a box says so when the
    // settings have no answer mask (where the settings file was looked for,
    // and the example to start from), as a download would.
    void SayMissingAnswerMaskWhenShown() { m_bSayMissingAnswerMask = true; }

    // The file chosen with FILE_OPEN, full path; empty until one is chosen.
    const ui::CString& ChosenPath() const { return m_strPathName; }

    ui::CStatic m_stcIpAddressLabel;  // 1015
    ui::CIPAddressCtrl m_ipAddress;   // 1014
    ui::CButton m_btnFontDownload;    // 1011
    ui::CButton m_btnTempDownload;    // 1007
    ui::CButton m_btnFwAllDownload;   // 1006
    ui::CButton m_btnFw3Download;     // 1005
    ui::CButton m_btnFw2Download;     // 1004
    ui::CButton m_btnFw1Download;     // 1001
    ui::CButton m_btnFileOpen;        // 1000
    ui::CStatic m_stcBaudrateLabel;   // 1010
    ui::CComboBox m_cboPort;          // 1002
    ui::CComboBox m_cboSpeed;         // 1003
    ui::CString m_strFileName;        // 1008
    ui::CString m_strLineSettings;    // 1009
    ui::CString m_strAccessCode;      // 1012

protected:
    void DoDataExchange(ui::CDataExchange* pDX) override;
    ui::BOOL OnInitDialog() override;
    void OnSysCommand(ui::UINT nID, ui::LPARAM lParam) override;

    void OnSelChangePort();
    void OnSelChangeBaud();
    void OnFileOpen();
    void OnDownloadFw1();
    void OnDownloadFw2();
    void OnDownloadFw3();
    void OnDownloadFwAll();
    void OnDownloadTemp();
    void OnDownloadFont();
    void OnDownloadFlash2();
    void OnDownloadHanja();
    void CheckAccessCode();

    // Runs one upload, on the upload's worker thread (never two at once);
    // tests put a scripted printer behind it.
    virtual UploadResult Upload(const UploadRequest& request);

    DECLARE_MESSAGE_MAP()

private:
    void DownloadFirmware(DownloadKind nKind);
    void DownloadFont(DownloadKind nKind);
    bool RefuseEmptyFile();
    bool RefuseFileOutsideImage(DownloadKind nKind);
    bool RefuseWithoutAnswerMask();
    // Why the printer did not take the whole frame in the last upload, if it did not.
    std::string m_strNotTaken;
    bool RefuseIncompleteAddress();
    // The confirmation's detail: the file, the kind as its button says, and
    // where the download goes.
    std::string ConfirmationDetail(DownloadKind nKind);
    ui::CString SelectedPortText() const;
    ui::CString IpAddressText() const;
    UploadResult UploadWithProgress(DownloadKind nKind, int nSpeed, const ui::CString& caption);
    void ReportResult(UploadResult nResult, DownloadKind nKind);
    std::string LogPath() const;

    ui::HICON m_hIcon;
    bool m_bSayMissingAnswerMask = false;
    ui::CString m_strPathName;
    Settings m_settings;
    AccessCodeTable m_accessCodes;  // built once, before the window exists
    CFWUploadCtrl m_fwUploadCtrl;
};

}  // namespace kivo
