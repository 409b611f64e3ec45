// The open-file dialog's filters as the window gives them ("description|
// patterns|...||"). The same for both implementations.
#include "frontend/framework/afxwin.h"

namespace kivo::ui {

CFileDialog::CFileDialog(BOOL bOpenFileDialog, LPCTSTR /*lpszDefExt*/, LPCTSTR lpszFileName, DWORD dwFlags,
                         LPCTSTR lpszFilter, CWnd* pParentWnd)
    : m_bOpenFileDialog(bOpenFileDialog), m_pParentWnd(pParentWnd) {
    m_ofn.Flags = dwFlags;
    if (lpszFileName != nullptr) m_strPathName = lpszFileName;
    if (lpszFilter != nullptr) {
        // "description|patterns|description|patterns||"
        std::vector<CString> parts;
        CString part;
        for (const char* p = lpszFilter; *p != '\0'; ++p) {
            if (*p == '|') {
                parts.push_back(part);
                part.clear();
            } else {
                part += *p;
            }
        }
        for (std::size_t i = 0; i + 1 < parts.size(); i += 2) {
            if (parts[i].empty()) break;
            m_filters.push_back({parts[i], parts[i + 1]});
        }
    }
}

}  // namespace kivo::ui
