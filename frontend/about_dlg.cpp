#include "frontend/about_dlg.h"

#include "res/dialog_templates.h"

namespace kivo {

CAboutDlg::CAboutDlg(fw::CWnd* pParent) : fw::CDialog(res::kIddAboutBox, pParent) {}

void CAboutDlg::DoDataExchange(fw::CDataExchange* pDX) { fw::CDialog::DoDataExchange(pDX); }

BEGIN_MESSAGE_MAP(CAboutDlg, fw::CDialog)
END_MESSAGE_MAP()

}  // namespace kivo
