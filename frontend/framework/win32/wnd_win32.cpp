// Windows, control wrappers, menus and data exchange over the system's
// windows and controls.
#include <algorithm>
#include <stdexcept>

#include "frontend/framework/afxwin.h"
#include "frontend/framework/win32/native_ui.h"
#include "frontend/framework/win32/win32_window.h"

namespace kivo::ui {

// Carries the calls on windows, controls and menus over to native functions on the handle in
// m_pWidget, and moves data between a dialog and its controls. Attach sets the handle and
// registers the wrapper with its dialog, and Detach undoes both; without a handle the calls do
// nothing or return a plain failure or empty value. UpdateData runs the dialog's DoDataExchange,
// where the DDX and DDV functions record the current control in m_idLastControl. A failed check
// throws back to UpdateData, which puts the focus on that control.
CWnd::~CWnd() { Detach(); }

void CWnd::Attach(NativeWindow pWidget, int nID, CDialog* pOwner) {
    // Leaves the previous dialog first, so a wrapper attached twice is not still registered there.
    Detach();
    m_pWidget = pWidget;
    m_nID = nID;
    m_pOwnerDialog = pOwner;
    if (m_pOwnerDialog != nullptr) m_pOwnerDialog->RegisterWrapper(this);
}

void CWnd::Detach() {
    // Must come before the pointer is cleared. The window itself is not destroyed, only forgotten.
    if (m_pOwnerDialog != nullptr) m_pOwnerDialog->UnregisterWrapper(this);
    m_pOwnerDialog = nullptr;
    m_pWidget = nullptr;
    m_nID = res::kNoId;
}

BOOL CWnd::EnableWindow(BOOL bEnable) {
    if (m_pWidget == nullptr) return FALSE;
    return native::SetEnabled(m_pWidget, bEnable != FALSE) ? TRUE : FALSE;
}

BOOL CWnd::ShowWindow(int nCmdShow) {
    if (m_pWidget == nullptr) return FALSE;
    // Every value but SW_HIDE just shows the window; the other show commands are not told apart.
    return native::SetShown(m_pWidget, nCmdShow != SW_HIDE) ? TRUE : FALSE;
}

BOOL CWnd::IsWindowEnabled() const { return m_pWidget != nullptr && native::IsEnabled(m_pWidget) ? TRUE : FALSE; }

BOOL CWnd::IsWindowVisible() const { return m_pWidget != nullptr && native::IsShown(m_pWidget) ? TRUE : FALSE; }

void CWnd::SetToolTipText(const CString& text) {
    if (m_pWidget != nullptr) native::SetToolTip(m_pWidget, text);
}

void CWnd::SetWindowText(const CString& text) {
    if (m_pWidget != nullptr) native::SetText(m_pWidget, text);
}

CString CWnd::GetWindowText() const { return m_pWidget == nullptr ? CString() : native::GetText(m_pWidget); }

res::PixelRect CWnd::GetWindowRect() const {
    return m_pWidget == nullptr ? res::PixelRect{} : native::RectInParent(m_pWidget);
}

void CWnd::BeginWaitCursor() { AfxBeginWaitCursor(); }
void CWnd::EndWaitCursor() { AfxEndWaitCursor(); }

void CWnd::OnSysCommand(UINT /*nID*/, LPARAM /*lParam*/) {}

// ---- Controls --------------------------------------------------------------------
void CEdit::LimitText(int nChars) {
    if (m_pWidget != nullptr) native::EditLimitText(m_pWidget, nChars);
}

int CComboBox::AddString(const CString& text) {
    return m_pWidget == nullptr ? -1 : native::ComboAddString(m_pWidget, text);
}

// The system's drop-down list has no tooltips of its own: the device a port
// stands for is kept for the asking, not shown.
void CComboBox::SetItemToolTip(int /*nIndex*/, const CString& /*text*/) {}

// Nothing is stored, so IsItemGrayed answers FALSE even after an item was set gray here.
void CComboBox::SetItemGrayed(int /*nIndex*/, BOOL /*bGrayed*/) {}

BOOL CComboBox::IsItemGrayed(int /*nIndex*/) const { return FALSE; }

CString CComboBox::GetItemToolTip(int /*nIndex*/) const { return {}; }

int CComboBox::SetCurSel(int nSelect) {
    if (m_pWidget == nullptr) return -1;
    const int result = native::ComboSetCurSel(m_pWidget, nSelect);
    // The list is asked first and the index judged afterwards: with three items, 2 returns the
    // list's own result, while 3 or -1 returns -1.
    return nSelect < 0 || nSelect >= GetCount() ? -1 : result;
}

int CComboBox::GetCurSel() const { return m_pWidget == nullptr ? -1 : native::ComboGetCurSel(m_pWidget); }

int CComboBox::GetCount() const { return m_pWidget == nullptr ? 0 : native::ComboGetCount(m_pWidget); }

void CComboBox::GetLBText(int nIndex, CString& text) const {
    // Cleared first, so a bad index leaves an empty string and not the caller's old text.
    text.clear();
    if (m_pWidget != nullptr && nIndex >= 0 && nIndex < GetCount()) text = native::ComboGetItem(m_pWidget, nIndex);
}

int CIPAddressCtrl::GetAddress(DWORD& dwAddress) const {
    // Set before the handle is checked, so the caller never reads an old address.
    dwAddress = 0;
    if (m_pWidget == nullptr) return 0;
    std::uint32_t address = 0;
    const int filled = native::AddressGet(m_pWidget, address);
    dwAddress = address;
    return filled;
}

void CIPAddressCtrl::SetAddress(DWORD dwAddress) {
    if (m_pWidget != nullptr) native::AddressSet(m_pWidget, dwAddress);
}

void CIPAddressCtrl::ClearAddress() {
    if (m_pWidget != nullptr) native::AddressClear(m_pWidget);
}

BOOL CIPAddressCtrl::IsBlank() const {
    // Without a control the address counts as blank, while IsShownWhole answers FALSE.
    return m_pWidget == nullptr || native::AddressIsBlank(m_pWidget) ? TRUE : FALSE;
}

BOOL CIPAddressCtrl::IsShownWhole() const {
    return m_pWidget != nullptr && native::AddressShowsWhole(m_pWidget) ? TRUE : FALSE;
}

// ---- Menus -----------------------------------------------------------------------
// Items go into the window's real system menu as well, where the system
// shows them and sends their commands as WM_SYSCOMMAND.
BOOL CMenu::AppendMenu(UINT nFlags, UINT nIDNewItem, const CString& text) {
    Item item;
    item.flags = nFlags;
    const bool separator = (nFlags & MF_SEPARATOR) != 0;
    if (!separator) {
        if (text.empty()) return FALSE;
        item.id = nIDNewItem;
        item.text = text;
    }
    // The system's menu goes first: if it refuses the item, m_items is not changed and the two
    // stay in step. Without a menu handle the item is only recorded.
    if (m_hMenu != nullptr && !native::AppendMenuItem(m_hMenu, separator, item.id, item.text)) return FALSE;
    m_items.push_back(std::move(item));
    return TRUE;
}

// ---- Data exchange -----------------------------------------------------------------
namespace {
struct DataExchangeFailure {};
}  // namespace

// Does not return, so the exchanges after a failed one are skipped. The type is local to this
// file; a DoDataExchange that catches everything would keep the failure from UpdateData.
void CDataExchange::Fail() { throw DataExchangeFailure{}; }

void DDX_Control(CDataExchange* pDX, int nIDC, CWnd& rControl) {
    // Only the first exchange attaches; later ones pass here, which lets UpdateData run again and
    // again.
    if (rControl.IsAttached()) return;
    NativeWindow control = pDX->m_pDlgWnd->ControlWidget(nIDC);
    // Not a DataExchangeFailure, so it passes through UpdateData to the caller.
    if (control == nullptr) throw std::logic_error("DDX_Control: no control " + std::to_string(nIDC));
    rControl.Attach(control, nIDC, pDX->m_pDlgWnd);
    pDX->m_idLastControl = nIDC;
}

void DDX_Text(CDataExchange* pDX, int nIDC, CString& value) {
    // Recorded before the text moves, because a DDV_MaxChars after it finds its control only
    // through this ID.
    pDX->m_idLastControl = nIDC;
    if (pDX->m_bSaveAndValidate) {
        value = pDX->m_pDlgWnd->GetDlgItemText(nIDC);
    } else {
        pDX->m_pDlgWnd->SetDlgItemText(nIDC, value);
    }
}

void DDV_MaxChars(CDataExchange* pDX, const CString& value, int nChars) {
    if (pDX->m_bSaveAndValidate) {
        // With nChars 8, a text of length 8 passes and one of 9 brings the message and then the
        // failure.
        if (native::TextLength(value) > nChars) {
            AfxMessageBox("Enter no more than " + std::to_string(nChars) + " characters.", MB_ICONEXCLAMATION);
            pDX->Fail();
        }
        return;
    }
    // On the way to the controls nothing is checked; the edit is given the limit instead, so that
    // typing stops there.
    NativeWindow control = pDX->m_pDlgWnd->ControlWidget(pDX->m_idLastControl);
    if (control != nullptr && native::IsEdit(control)) native::EditLimitText(control, nChars);
}

BOOL CDialog::UpdateData(BOOL bSaveAndValidate) {
    if (m_pWidget == nullptr) return FALSE;
    CDataExchange dx(this, bSaveAndValidate);
    try {
        DoDataExchange(&dx);
    } catch (const DataExchangeFailure&) {
        // Values stored before the failure keep their new contents; nothing is rolled back.
        if (NativeWindow control = ControlWidget(dx.m_idLastControl)) native::FocusWindow(control);
        return FALSE;
    }
    return TRUE;
}

}  // namespace kivo::ui
