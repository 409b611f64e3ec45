/*
 * Ties the dialog to its About template and leaves data exchange and messages to the base class.
 */
#include "frontend/about_dlg.h"

#include "res/dialog_templates.h"

namespace kivo {

CAboutDlg::CAboutDlg(ui::CWnd* pParent) : ui::CDialog(res::kIddAboutBox, pParent) {}

void CAboutDlg::DoDataExchange(ui::CDataExchange* pDX) { ui::CDialog::DoDataExchange(pDX); }

BEGIN_MESSAGE_MAP(CAboutDlg, ui::CDialog)
END_MESSAGE_MAP()

}  // namespace kivo
