// The About box (template 100): icon, program name and version, OK.
#pragma once

#include "frontend/framework/afxwin.h"

namespace kivo {

class CAboutDlg : public fw::CDialog {
public:
    explicit CAboutDlg(fw::CWnd* pParent = nullptr);

protected:
    void DoDataExchange(fw::CDataExchange* pDX) override;

    DECLARE_MESSAGE_MAP()
};

}  // namespace kivo
