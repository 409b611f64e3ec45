// The About box (template 100): icon, program name and version, OK.
#pragma once

#include "frontend/framework/afxwin.h"

namespace kivo {

class CAboutDlg : public ui::CDialog {
public:
    explicit CAboutDlg(ui::CWnd* pParent = nullptr);

protected:
    void DoDataExchange(ui::CDataExchange* pDX) override;

    DECLARE_MESSAGE_MAP()
};

}  // namespace kivo
