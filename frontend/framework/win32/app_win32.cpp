// The application object, message boxes, the wait cursor and the open-file
// dialog over the system's, and the script that tests answer them from.
#include <atomic>

#include "frontend/framework/afxwin.h"
#include "frontend/framework/testing.h"
#include "frontend/framework/win32/native_ui.h"
#include "frontend/framework/win32/win32_window.h"

namespace kivo::ui {

namespace {
CWinApp* g_app = nullptr;
testing::UiScript* g_script = nullptr;
// Read by workers (AfxWaitCursorDepth), changed by the window's thread only.
std::atomic<int> g_waitDepth = 0;
constexpr char kAppName[] = "kivo";
}  // namespace

native::Hwnd OwnerWindow(CWnd* owner) {
    if (owner != nullptr && owner->GetSafeWidget() != nullptr) return native::TopLevelOf(owner->GetSafeWidget());
    if (g_app != nullptr && g_app->m_pMainWnd != nullptr) return g_app->m_pMainWnd->GetSafeWidget();
    return nullptr;
}

int ShowMessageBoxFor(native::Hwnd owner, const CString& text, const CString& caption, UINT nType,
                      const CString& detail) {
    const CString shownCaption = caption.empty() ? CString(kAppName) : caption;
    const bool yesNo = (nType & 0x0Fu) == MB_YESNO;
    // The system's box has one text: the detail goes below it after a blank
    // line. MessageBox draws it as plain text: no markup, and '&' is no
    // mnemonic.
    const CString shown = detail.empty() ? text : text + "\n\n" + detail;
    if (g_script != nullptr) {
        g_script->message_boxes.push_back(
            {text, shownCaption, nType, detail, g_waitDepth.load(), AfxIsBusy() != FALSE, shown});
        if (!g_script->message_box_answers.empty()) {
            const int answer = g_script->message_box_answers.front();
            g_script->message_box_answers.pop_front();
            return answer;
        }
        return yesNo ? IDNO : IDOK;
    }
    const int answer = native::ShowMessageBox(owner, shown, shownCaption, nType);
    if (yesNo) return answer == IDYES ? IDYES : IDNO;
    return IDOK;
}

int CWnd::MessageBox(const CString& text, const CString& caption, UINT nType) {
    return ShowMessageBoxFor(OwnerWindow(this), text, caption, nType);
}

int CWnd::MessageBox(const CString& text, const CString& caption, UINT nType, const CString& detail) {
    return ShowMessageBoxFor(OwnerWindow(this), text, caption, nType, detail);
}

int AfxMessageBox(const CString& text, UINT nType) {
    return ShowMessageBoxFor(OwnerWindow(nullptr), text, {}, nType);
}

CString LoadString(int nID) {
    const char* text = res::LoadStringResource(nID);
    return text == nullptr ? CString() : CString(text);
}

// ---- Application -----------------------------------------------------------------
CWinApp::CWinApp() { g_app = this; }

CWinApp::~CWinApp() {
    if (g_app == this) g_app = nullptr;
}

BOOL CWinApp::InitInstance() { return TRUE; }

int CWinApp::ExitInstance() { return 0; }

CWinApp* AfxGetApp() { return g_app; }

const std::vector<ToolkitOption>& ToolkitOptions() {
    static const std::vector<ToolkitOption> none;
    return none;
}

void AfxShowCommandLineText(const std::string& text, bool error) {
    native::ShowCommandLineText(text, error, kAppName);
}

int AfxWinMain(CWinApp& app, int /*argc*/, char** /*argv*/) {
    // The address control's class is the common controls'.
    native::StartCommonControls();
    // The application's work is done inside InitInstance (the main window runs
    // modally there); it always answers FALSE, and the program then ends.
    if (app.InitInstance() != FALSE) native::RunMessageLoopUntil([] { return false; });
    return app.ExitInstance();
}

// ---- Wait cursor -----------------------------------------------------------------
void AfxBeginWaitCursor() {
    if (g_script != nullptr) ++g_script->wait_cursor_begins;
    if (g_waitDepth++ == 0) native::SetWaitCursor(true);
}

void AfxEndWaitCursor() {
    if (g_waitDepth == 0) return;
    if (--g_waitDepth == 0) native::SetWaitCursor(false);
}

int AfxWaitCursorDepth() { return g_waitDepth; }

CWaitCursor::CWaitCursor() { AfxBeginWaitCursor(); }
CWaitCursor::~CWaitCursor() { AfxEndWaitCursor(); }

// ---- Open-file dialog -----------------------------------------------------------------
INT_PTR CFileDialog::DoModal() {
    if (g_script != nullptr) {
        g_script->file_dialogs.push_back({m_filters, m_ofn.nFilterIndex, m_ofn.Flags, m_bOpenFileDialog != FALSE});
        testing::FileDialogAnswer answer;
        if (!g_script->file_dialog_answers.empty()) {
            answer = g_script->file_dialog_answers.front();
            g_script->file_dialog_answers.pop_front();
        }
        if (answer.result == IDOK) m_strPathName = answer.path;
        return answer.result;
    }
    std::vector<native::FileFilter> filters;
    for (const Filter& filter : m_filters) filters.push_back({filter.description, filter.patterns});
    std::string path;
    if (!native::ChooseFileToOpen(OwnerWindow(m_pParentWnd), filters, m_ofn.nFilterIndex, m_ofn.Flags, path)) {
        return IDCANCEL;
    }
    m_strPathName = path;
    return IDOK;
}

// ---- The script of the tests ----------------------------------------------------------
namespace testing {

UiScript::UiScript() { g_script = this; }

UiScript::~UiScript() {
    if (g_script == this) g_script = nullptr;
}

UiScript* CurrentScript() { return g_script; }

}  // namespace testing

}  // namespace kivo::ui
