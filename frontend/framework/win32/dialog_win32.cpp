// Dialogs built from the templates in res/ by the system's dialog manager:
// modal ones run by its loop (DialogBoxIndirectParam), the others created
// modeless; the window's messages dispatched to the dialog object.
#include <algorithm>
#include <cstdlib>
#include <string>

#include "frontend/framework/afxwin.h"
#include "frontend/framework/testing.h"
#include "frontend/framework/win32/native_ui.h"
#include "frontend/framework/win32/win32_window.h"

namespace kivo::ui {

template <typename Fn>
void DialogWindow::Guarded(Fn&& fn) {
    try {
        fn();
    } catch (...) {
        if (!failure) failure = std::current_exception();
        if (modal && hwnd != nullptr) native::EndModalDialog(hwnd, -1);
    }
}

bool DialogWindow::InitDialog(native::Hwnd dialog) {
    hwnd = dialog;
    controls = native::ChildControls(dialog);
    CDialog& d = m_owner;
    d.m_pWidget = dialog;
    d.m_nID = 0;
    const res::DialogTemplate& tmpl = *d.m_pTemplate;
    for (std::size_t i = 0; i < controls.size() && i < tmpl.controls.size(); ++i) {
        const int id = tmpl.controls[i].id;
        if (id != res::kNoId && d.m_controls.count(id) == 0) d.m_controls[id] = controls[i];
        if (tmpl.controls[i].kind == res::ControlKind::IpAddress) native::AddressTakeDialogFont(controls[i]);
    }
    native::DialogBaseUnits(dialog, d.m_cxChar, d.m_cyChar);
    const std::vector<std::string> faces = res::FaceNames(tmpl.font_face);
    d.m_bFontSubstituted =
        std::find(faces.begin(), faces.end(), native::DialogFontFace(dialog)) == faces.end();
    d.m_systemMenu.m_hMenu = native::SystemMenuOf(dialog);
    if (d.m_hIconBig) d.SetIcon(d.m_hIconBig, TRUE);
    BOOL focusDefault = TRUE;
    Guarded([&] { focusDefault = d.OnInitDialog(); });
    // The texts the dialog opens with are all in place now.
    if (d.m_bFontSubstituted) d.FitCaptions();

    // KIVO_SCREENSHOT=DIR: each modal dialog is pictured into
    // DIR/dialog-ID.bmp, runs the commands added to its own menu (so that
    // the boxes they open are pictured too) and ends.
    if (const char* dir = std::getenv("KIVO_SCREENSHOT"); modal && dir != nullptr && *dir != '\0') {
        const std::string path = std::string(dir) + "\\dialog-" + std::to_string(d.m_nIDTemplate) + ".bmp";
        native::AfterDelay(dialog, 1500, [this, path] {
            CDialog& dd = m_owner;
            native::SaveWindowPicture(hwnd, path);
            Guarded([&] {
                for (const CMenu::Item& item : dd.m_systemMenu.Items()) {
                    if ((item.flags & MF_SEPARATOR) == 0 && item.id < SC_CLOSE) dd.DispatchSysCommand(item.id, 0);
                }
                dd.EndDialog(IDCANCEL);
            });
        });
    }
    return focusDefault != FALSE;
}

void DialogWindow::Command(int id, unsigned code) {
    Guarded([&] { m_owner.DispatchCommand(id, code); });
}

bool DialogWindow::SysCommand(unsigned id, std::intptr_t lParam) {
    defaultSysCommand = false;
    Guarded([&] { m_owner.DispatchSysCommand(id, static_cast<LPARAM>(lParam)); });
    return !defaultSysCommand;
}

void DialogWindow::Shown() {
    Guarded([&] { m_owner.RunShownCalls(); });
}

void DialogWindow::Destroyed() {
    CDialog& d = m_owner;
    // Wrappers first, so that none is left with the handle of a control
    // that is gone.
    while (!d.m_wrappers.empty()) d.m_wrappers.back()->Detach();
    d.m_tempWrappers.clear();
    d.m_controls.clear();
    d.m_systemMenu.m_hMenu = nullptr;
    d.m_pWidget = nullptr;
    hwnd = nullptr;
    controls.clear();
}

// ---- CDialog -------------------------------------------------------------------
// The system menu is the window's own: Close and the rest are the system's.
CDialog::CDialog(int nIDTemplate, CWnd* pParentWnd)
    : m_pParentWnd(pParentWnd),
      m_nIDTemplate(nIDTemplate),
      m_pTemplate(res::FindDialogTemplate(nIDTemplate)),
      m_hIconBig{} {}

CDialog::~CDialog() { DestroyWindow(); }

void CDialog::RegisterWrapper(CWnd* pWnd) {
    if (std::find(m_wrappers.begin(), m_wrappers.end(), pWnd) == m_wrappers.end()) m_wrappers.push_back(pWnd);
}

void CDialog::UnregisterWrapper(CWnd* pWnd) { std::erase(m_wrappers, pWnd); }

NativeWindow CDialog::ControlWidget(int nID) const {
    const auto it = m_controls.find(nID);
    return it == m_controls.end() ? nullptr : it->second;
}

BOOL CDialog::CreateWindowFromTemplate() {
    if (m_pTemplate == nullptr || m_pWindow != nullptr) return FALSE;
    if (testing::UiScript* script = testing::CurrentScript()) ++script->dialogs_created;
    m_bEnded = false;
    m_nResult = IDCANCEL;
    m_pWindow = std::make_unique<DialogWindow>(*this);
    // Created hidden: a test shows it when it needs the screen's focus.
    native::Hwnd hwnd = native::CreateDialogFromTemplate(*m_pTemplate, OwnerWindow(m_pParentWnd), false, *m_pWindow);
    if (hwnd == nullptr) {
        m_pWindow.reset();
        return FALSE;
    }
    if (m_pWindow->failure) {
        const std::exception_ptr failure = m_pWindow->failure;
        DestroyWindow();
        std::rethrow_exception(failure);
    }
    return TRUE;
}

// The dialog manager placed the controls from the template's dialog units
// and the base units of the font it made; this places them again at the
// dialog's base units now (m_cxChar, m_cyChar), as the dialog manager
// would, and sizes the dialog to match. A drop-down list keeps the
// template's height, which is its open list's.
void CDialog::LayOutControls() {
    if (m_pWindow == nullptr || m_pWindow->hwnd == nullptr) return;
    const res::DialogTemplate& tmpl = *m_pTemplate;
    const res::PixelRect client = res::DialogUnitsToPixels({0, 0, tmpl.width, tmpl.height}, m_cxChar, m_cyChar);
    native::SetClientSize(m_pWindow->hwnd, client.w, client.h);
    const std::vector<native::Hwnd>& controls = m_pWindow->controls;
    for (std::size_t i = 0; i < controls.size() && i < tmpl.controls.size(); ++i) {
        native::PlaceControl(controls[i], res::DialogUnitsToPixels(tmpl.controls[i].rect, m_cxChar, m_cyChar));
        if (tmpl.controls[i].kind == res::ControlKind::IpAddress) native::AddressLayOutFields(controls[i]);
    }
}

// The templates were laid out for the widths of their own face. Where the
// system drew the dialog in a stand-in, whose letters are often wider, the
// base units grow a pixel at a time, the height with the width so that the
// layout keeps its proportions, up to twice their size, until every caption
// and text shows whole and the address fields hold three digits each.
void CDialog::FitCaptions() {
    if (m_pWindow == nullptr) return;
    const int cx = m_cxChar;
    const int cy = m_cyChar;
    const auto fits = [this] {
        return std::none_of(m_pWindow->controls.begin(), m_pWindow->controls.end(), [](native::Hwnd control) {
            return native::IsShown(control) && native::MissingWidth(control) > 0;
        });
    };
    while (!fits() && m_cxChar < 2 * cx) {
        ++m_cxChar;
        m_cyChar = (cy * m_cxChar + cx / 2) / cx;
        LayOutControls();
    }
}

BOOL CDialog::Create() { return CreateWindowFromTemplate(); }

void CDialog::DestroyWindow() {
    if (m_pWindow == nullptr) return;
    if (m_pWindow->hwnd != nullptr) native::DestroyWindowOf(m_pWindow->hwnd);
    m_pWindow->Destroyed();
    m_pWindow.reset();
}

INT_PTR CDialog::DoModal() {
    if (m_pTemplate == nullptr) return -1;
    if (testing::UiScript* script = testing::CurrentScript()) {
        script->modal_dialogs.push_back(m_nIDTemplate);
        if (CreateWindowFromTemplate() == FALSE) return -1;
        INT_PTR result = IDCANCEL;
        if (!m_bEnded) result = script->on_modal ? script->on_modal(*this) : IDOK;
        if (m_bEnded) result = m_nResult;
        DestroyWindow();
        return result;
    }
    if (m_pWindow != nullptr) return -1;
    m_bEnded = false;
    m_nResult = IDCANCEL;
    m_pWindow = std::make_unique<DialogWindow>(*this);
    m_pWindow->modal = true;
    const std::intptr_t result = native::RunDialogFromTemplate(*m_pTemplate, OwnerWindow(m_pParentWnd), *m_pWindow);
    const std::exception_ptr failure = m_pWindow->failure;
    m_pWindow->Destroyed();
    m_pWindow.reset();
    if (failure) std::rethrow_exception(failure);
    return result;
}

BOOL CDialog::OnInitDialog() {
    UpdateData(FALSE);
    return TRUE;
}

void CDialog::OnOK() {
    if (UpdateData(TRUE) == FALSE) return;
    EndDialog(IDOK);
}

void CDialog::OnCancel() { EndDialog(IDCANCEL); }

void CDialog::EndDialog(int nResult) {
    m_bEnded = true;
    m_nResult = nResult;
    if (m_pWindow != nullptr && m_pWindow->modal && m_pWindow->hwnd != nullptr) {
        native::EndModalDialog(m_pWindow->hwnd, nResult);
    }
}

void CDialog::DoDataExchange(CDataExchange* /*pDX*/) {}

CWnd* CDialog::GetDlgItem(int nID) {
    for (CWnd* wrapper : m_wrappers) {
        if (wrapper->GetDlgCtrlID() == nID) return wrapper;
    }
    NativeWindow control = ControlWidget(nID);
    if (control == nullptr) return nullptr;
    auto& temp = m_tempWrappers[nID];
    if (temp == nullptr) {
        temp = std::make_unique<CWnd>();
        temp->Attach(control, nID, this);
    }
    return temp.get();
}

CString CDialog::GetDlgItemText(int nID) {
    CWnd* item = GetDlgItem(nID);
    return item == nullptr ? CString() : item->GetWindowText();
}

void CDialog::SetDlgItemText(int nID, const CString& text) {
    if (CWnd* item = GetDlgItem(nID)) item->SetWindowText(text);
}

CMenu* CDialog::GetSystemMenu(BOOL /*bRevert*/) { return m_pWidget != nullptr ? &m_systemMenu : nullptr; }

void CDialog::SetIcon(HICON hIcon, BOOL bBigIcon) {
    if (bBigIcon != FALSE) m_hIconBig = hIcon;
    if (m_pWidget != nullptr && hIcon) native::SetWindowIcon(m_pWidget, hIcon.resource_id, bBigIcon != FALSE);
}

void CDialog::GetDialogBaseUnits(int& cx, int& cy) const {
    cx = m_cxChar;
    cy = m_cyChar;
}

CString CDialog::GetFontFamily() const {
    return m_pWidget == nullptr ? CString() : native::DialogFontFace(m_pWidget);
}

// Every system command but the window's own goes to the system: close, move,
// minimise. Close comes back as IDCANCEL, so it ends the dialog as Esc does.
void CDialog::OnSysCommand(UINT /*nID*/, LPARAM /*lParam*/) {
    if (m_pWindow != nullptr) m_pWindow->defaultSysCommand = true;
}

void CDialog::DispatchCommand(int nID, UINT nCode) {
    if (OnCmdMsg(nID, nCode) != FALSE) return;
    if (nCode != BN_CLICKED) return;
    if (nID == IDOK) {
        OnOK();
    } else if (nID == IDCANCEL) {
        OnCancel();
    }
}

void CDialog::DispatchSysCommand(UINT nID, LPARAM lParam) {
    const MessageMapEntry* entry = FindEntry(WM_SYSCOMMAND, 0, 0);
    if (entry != nullptr && entry->pfnSysCommand != nullptr) {
        (this->*(entry->pfnSysCommand))(nID, lParam);
    } else {
        OnSysCommand(nID, lParam);
    }
}

void CDialog::CallWhenShown(std::function<void()> call) {
    m_shownCalls.push_back(std::move(call));
    if (m_pWindow != nullptr && m_pWindow->hwnd != nullptr && native::IsShown(m_pWindow->hwnd)) {
        native::PostShownNotice(m_pWindow->hwnd);
    }
}

void CDialog::RunShownCalls() {
    // Taken first: a call may open a box whose loop shows the window again.
    const std::vector<std::function<void()>> calls = std::move(m_shownCalls);
    m_shownCalls.clear();
    for (const auto& call : calls) call();
}

}  // namespace kivo::ui
