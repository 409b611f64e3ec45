// The dialog framework the window is written against: an application object,
// modal dialogs built from the dialog templates in res/, control wrappers,
// data exchange, message maps, message boxes, the wait cursor and the
// open-file dialog. Two implementations stand behind this one header, chosen
// by the system the program is built for: over Qt 6 Widgets on Linux, over
// the system's own dialog manager and controls on Windows. The header names
// neither's types beyond an opaque window handle, so the window's own code
// stays free of both and reads like a classic dialog class.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/win_types.h"
#include "res/dialog_templates.h"

#if defined(_WIN32)
namespace kivo::ui {
// The system's handle of a window or control (an HWND), kept opaque so that
// this header needs no system header.
using NativeWindow = void*;
}  // namespace kivo::ui
#else
class QWidget;
namespace kivo::ui {
// The Qt widget of a window or control.
using NativeWindow = QWidget*;
}  // namespace kivo::ui
#endif

namespace kivo::ui {

using win::BOOL;
using win::DWORD;
using win::FALSE;
using win::LPARAM;
using win::TRUE;
using win::UINT;
using win::WPARAM;
using INT_PTR = std::intptr_t;
using LPCTSTR = const char*;
using CString = std::string;  // UTF-8

// ---- Command and message codes ----------------------------------------------
inline constexpr int IDOK = 1;
inline constexpr int IDCANCEL = 2;
inline constexpr int IDYES = 6;
inline constexpr int IDNO = 7;

inline constexpr UINT WM_COMMAND = 0x0111;
inline constexpr UINT WM_SYSCOMMAND = 0x0112;

inline constexpr UINT BN_CLICKED = 0;
inline constexpr UINT CBN_SELCHANGE = 1;
inline constexpr UINT EN_CHANGE = 0x0300;
inline constexpr UINT EN_KILLFOCUS = 0x0200;

inline constexpr UINT SC_CLOSE = 0xF060;

// Message box styles and icons.
inline constexpr UINT MB_OK = 0x00000000;
inline constexpr UINT MB_YESNO = 0x00000004;
inline constexpr UINT MB_ICONQUESTION = 0x00000020;
inline constexpr UINT MB_ICONEXCLAMATION = 0x00000030;
inline constexpr UINT MB_ICONINFORMATION = 0x00000040;

// ShowWindow commands.
inline constexpr int SW_HIDE = 0;
inline constexpr int SW_SHOW = 5;

// Menu item flags.
inline constexpr UINT MF_STRING = 0x0000;
inline constexpr UINT MF_SEPARATOR = 0x0800;

// Open-file dialog flags.
inline constexpr DWORD OFN_HIDEREADONLY = 0x00000004;
inline constexpr DWORD OFN_PATHMUSTEXIST = 0x00000800;
inline constexpr DWORD OFN_FILEMUSTEXIST = 0x00001000;

// An icon: the resource it comes from.
struct HICON {
    int resource_id = 0;
    explicit operator bool() const { return resource_id != 0; }
};

class CCmdTarget;
class CWnd;
class CDialog;

// ---- Message maps ----------------------------------------------------------
using AFX_PMSG = void (CCmdTarget::*)();
using AFX_PMSG_SYSCOMMAND = void (CCmdTarget::*)(UINT, LPARAM);

struct MessageMapEntry {
    UINT nMessage = 0;  // WM_COMMAND or WM_SYSCOMMAND; 0 ends the table
    UINT nCode = 0;     // notification code of a WM_COMMAND entry
    int nID = 0;        // control id of a WM_COMMAND entry
    AFX_PMSG pfn = nullptr;
    AFX_PMSG_SYSCOMMAND pfnSysCommand = nullptr;
};

struct MessageMap {
    const MessageMap* (*pfnGetBaseMap)();  // null at the root
    const MessageMapEntry* lpEntries;
};

class CCmdTarget {
public:
    CCmdTarget() = default;
    CCmdTarget(const CCmdTarget&) = delete;
    CCmdTarget& operator=(const CCmdTarget&) = delete;
    virtual ~CCmdTarget() = default;

    // Runs the handler of a control notification; FALSE when there is none.
    BOOL OnCmdMsg(int nID, UINT nCode);

protected:
    static const MessageMap* GetThisMessageMap();
    virtual const MessageMap* GetMessageMap() const;
    // The first entry of the map chain for the message, or null.
    const MessageMapEntry* FindEntry(UINT nMessage, UINT nCode, int nID) const;
};

#define DECLARE_MESSAGE_MAP()                                      \
protected:                                                         \
    static const ::kivo::ui::MessageMap* GetThisMessageMap();      \
    const ::kivo::ui::MessageMap* GetMessageMap() const override;

#define BEGIN_MESSAGE_MAP(theClass, baseClass)                                            \
    const ::kivo::ui::MessageMap* theClass::GetMessageMap() const {                        \
        return GetThisMessageMap();                                                       \
    }                                                                                     \
    const ::kivo::ui::MessageMap* theClass::GetThisMessageMap() {                          \
        using ThisClass [[maybe_unused]] = theClass;                                      \
        using TheBaseClass = baseClass;                                                   \
        static const ::kivo::ui::MessageMapEntry _messageEntries[] = {

#define END_MESSAGE_MAP()                                                                 \
            {0, 0, 0, nullptr, nullptr}};                                                 \
        static const ::kivo::ui::MessageMap messageMap = {&TheBaseClass::GetThisMessageMap, \
                                                          &_messageEntries[0]};           \
        return &messageMap;                                                               \
    }

#define ON_CONTROL(code, id, memberFxn) \
    {::kivo::ui::WM_COMMAND, (code), (id), static_cast<::kivo::ui::AFX_PMSG>(memberFxn), nullptr},
#define ON_BN_CLICKED(id, memberFxn) ON_CONTROL(::kivo::ui::BN_CLICKED, id, memberFxn)
#define ON_CBN_SELCHANGE(id, memberFxn) ON_CONTROL(::kivo::ui::CBN_SELCHANGE, id, memberFxn)
#define ON_EN_CHANGE(id, memberFxn) ON_CONTROL(::kivo::ui::EN_CHANGE, id, memberFxn)
#define ON_EN_KILLFOCUS(id, memberFxn) ON_CONTROL(::kivo::ui::EN_KILLFOCUS, id, memberFxn)
#define ON_WM_SYSCOMMAND()                                                   \
    {::kivo::ui::WM_SYSCOMMAND, 0, 0, nullptr,                               \
     static_cast<::kivo::ui::AFX_PMSG_SYSCOMMAND>(&ThisClass::OnSysCommand)},

// ---- Windows and controls --------------------------------------------------
// A window or control. Control wrappers are attached to the controls that a
// dialog created from its template (DDX_Control, GetDlgItem); the dialog owns
// the controls, and detaches every wrapper when its window goes away.
class CWnd : public CCmdTarget {
public:
    CWnd() = default;
    ~CWnd() override;

    BOOL EnableWindow(BOOL bEnable = TRUE);  // TRUE when it was disabled before
    BOOL ShowWindow(int nCmdShow);           // TRUE when it was visible before
    BOOL IsWindowEnabled() const;
    // Whether the window itself is marked visible (its parent may still be hidden).
    BOOL IsWindowVisible() const;
    void SetWindowText(const CString& text);
    CString GetWindowText() const;
    // The text shown while the pointer rests on the control, enabled or
    // not (an empty text: none). A disabled control says with it why.
    void SetToolTipText(const CString& text);
    int GetDlgCtrlID() const { return m_nID; }
    // Where the window lies, in pixels, inside its parent's client area.
    res::PixelRect GetWindowRect() const;
    BOOL IsAttached() const { return m_pWidget != nullptr; }

    // Wait cursor for the whole application; calls nest.
    void BeginWaitCursor();
    void EndWaitCursor();

    // A message box owned by this window.
    int MessageBox(const CString& text, const CString& caption = {}, UINT nType = MB_OK);
    // The same box with a further line of detail below its text (what the
    // operator can act on: a device, a reason).
    int MessageBox(const CString& text, const CString& caption, UINT nType, const CString& detail);

    virtual void OnSysCommand(UINT nID, LPARAM lParam);

    // Framework use: binds the wrapper to a widget.
    void Attach(NativeWindow pWidget, int nID, CDialog* pOwner);
    void Detach();
    NativeWindow GetSafeWidget() const { return m_pWidget; }

protected:
    NativeWindow m_pWidget = nullptr;
    int m_nID = res::kNoId;
    CDialog* m_pOwnerDialog = nullptr;  // the dialog the control belongs to
};

class CButton : public CWnd {};
class CStatic : public CWnd {};

class CEdit : public CWnd {
public:
    void LimitText(int nChars);
};

class CComboBox : public CWnd {
public:
    int AddString(const CString& text);  // the new item's index
    int SetCurSel(int nSelect);          // -1 for an index outside the list
    int GetCurSel() const;               // -1 when nothing is selected
    int GetCount() const;
    void GetLBText(int nIndex, CString& text) const;
    // The text shown while the pointer rests on an item of the dropped list.
    void SetItemToolTip(int nIndex, const CString& text);
    CString GetItemToolTip(int nIndex) const;
    // An item drawn greyed, its text unchanged and still to be chosen (on
    // Windows the system's list draws every item alike: nothing changes).
    void SetItemGrayed(int nIndex, BOOL bGrayed);
    BOOL IsItemGrayed(int nIndex) const;
};

// The four-field address control. Its window text is the address as typed,
// blank fields empty ("192.168.1.").
class CIPAddressCtrl : public CWnd {
public:
    // The address, first field most significant, blank fields as 0; returns
    // the number of fields that are not blank.
    int GetAddress(DWORD& dwAddress) const;
    void SetAddress(DWORD dwAddress);
    void ClearAddress();
    BOOL IsBlank() const;
    // Whether every field shows its whole text: the address GetAddress
    // reports is then the one on the screen.
    BOOL IsShownWhole() const;
};

// The window's own menu (the context menu on Linux).
class CMenu {
public:
    struct Item {
        UINT flags = MF_STRING;
        UINT id = 0;
        CString text;
    };
    BOOL AppendMenu(UINT nFlags, UINT nIDNewItem = 0, const CString& text = {});
    const std::vector<Item>& Items() const { return m_items; }
    // The system's menu these items are added to as well (Windows), or null.
    void* m_hMenu = nullptr;

private:
    std::vector<Item> m_items;
};

// ---- Data exchange -----------------------------------------------------------
class CDataExchange {
public:
    CDataExchange(CDialog* pDlgWnd, BOOL bSaveAndValidate)
        : m_bSaveAndValidate(bSaveAndValidate), m_pDlgWnd(pDlgWnd) {}
    // Marks the exchange as failed at the last control.
    [[noreturn]] void Fail();

    BOOL m_bSaveAndValidate;
    CDialog* m_pDlgWnd;
    int m_idLastControl = 0;
};

void DDX_Control(CDataExchange* pDX, int nIDC, CWnd& rControl);
void DDX_Text(CDataExchange* pDX, int nIDC, CString& value);
void DDV_MaxChars(CDataExchange* pDX, const CString& value, int nChars);

// ---- Dialogs -------------------------------------------------------------------
class DialogWindow;  // the dialog's window, of the implementation

class CDialog : public CWnd {
public:
    explicit CDialog(int nIDTemplate, CWnd* pParentWnd = nullptr);
    ~CDialog() override;

    // Creates the window, runs it modally and destroys it; the button that
    // ended it (IDOK, IDCANCEL) or the EndDialog result.
    virtual INT_PTR DoModal();
    // Creates the window without running it (not shown); TRUE on success.
    BOOL Create();
    // Destroys a window made by Create.
    void DestroyWindow();

    virtual BOOL OnInitDialog();
    // Runs `call` once, from the window's event loop after the window has
    // first been shown (so that what it opens, a box, comes over a window
    // the operator already sees).
    void CallWhenShown(std::function<void()> call);
    virtual void OnOK();
    virtual void OnCancel();
    void EndDialog(int nResult);

    BOOL UpdateData(BOOL bSaveAndValidate = TRUE);
    virtual void DoDataExchange(CDataExchange* pDX);

    CWnd* GetDlgItem(int nID);
    CString GetDlgItemText(int nID);
    void SetDlgItemText(int nID, const CString& text);
    CMenu* GetSystemMenu(BOOL bRevert);
    void SetIcon(HICON hIcon, BOOL bBigIcon);
    int GetTemplateId() const { return m_nIDTemplate; }
    const res::DialogTemplate& GetTemplate() const { return *m_pTemplate; }
    // The dialog font's average character width and height, in pixels, that
    // the dialog units were converted with (enlarged where a substitute font
    // needed room for the captions).
    void GetDialogBaseUnits(int& cx, int& cy) const;
    // The family the dialog font resolved to on this machine (the one drawn).
    CString GetFontFamily() const;

    void OnSysCommand(UINT nID, LPARAM lParam) override;

    // Framework use.
    void RegisterWrapper(CWnd* pWnd);
    void UnregisterWrapper(CWnd* pWnd);
    NativeWindow ControlWidget(int nID) const;
    DialogWindow* Window() const { return m_pWindow.get(); }
    bool HasEnded() const { return m_bEnded; }
    int EndResult() const { return m_nResult; }
    void DispatchCommand(int nID, UINT nCode);
    void DispatchSysCommand(UINT nID, LPARAM lParam);
    // The window has been shown: runs what CallWhenShown holds, once.
    void RunShownCalls();

protected:
    CWnd* m_pParentWnd;

private:
    friend class DialogWindow;  // the implementation's window fills the dialog in
    BOOL CreateWindowFromTemplate();
    // Places the window and its controls by the template at the current
    // base units.
    void LayOutControls();
    // With a substitute for the template's font: the smallest base units at
    // which every control shows its whole caption.
    void FitCaptions();

    int m_nIDTemplate;
    const res::DialogTemplate* m_pTemplate;
    std::unique_ptr<DialogWindow> m_pWindow;
    std::map<int, NativeWindow> m_controls;
    std::map<int, std::unique_ptr<CWnd>> m_tempWrappers;
    std::vector<CWnd*> m_wrappers;
    CMenu m_systemMenu;
    std::vector<std::function<void()>> m_shownCalls;
    HICON m_hIconBig;
    int m_cxChar = 0;
    int m_cyChar = 0;
    bool m_bFontSubstituted = false;  // the template's face is not installed
    bool m_bEnded = false;
    int m_nResult = IDCANCEL;
};

// ---- Application -------------------------------------------------------------
class CWinApp : public CCmdTarget {
public:
    CWinApp();
    ~CWinApp() override;

    // Called once; FALSE ends the program.
    virtual BOOL InitInstance();
    virtual int ExitInstance();
    HICON LoadIcon(int nResourceId) const { return HICON{nResourceId}; }

    CWnd* m_pMainWnd = nullptr;
};

CWinApp* AfxGetApp();

// Runs the application: makes the Qt application object when there is none
// (on Windows: starts the common controls), calls InitInstance, then
// ExitInstance. The process's exit status.
int AfxWinMain(CWinApp& app, int argc, char** argv);

// The toolkit's own command-line options, which the program hands on to it
// with AfxWinMain's argv: each name without its leading dash, and whether a
// value follows it as the next word. Qt's on Linux; none on Windows.
struct ToolkitOption {
    const char* name;
    bool takes_value;
};
const std::vector<ToolkitOption>& ToolkitOptions();

// What the program answers its command line with (--help, --version, or what
// is wrong with it), before any window: on Linux on standard output, or
// standard error when `error`. On Windows the window program has no console
// of its own: the text goes to the standard handle its starter gave it (a
// pipe or file), else to the console of the program that started it
// (cmd.exe, PowerShell), else into a message box.
void AfxShowCommandLineText(const std::string& text, bool error);

// A message box owned by the application's main window, captioned with the
// program's name.
int AfxMessageBox(const CString& text, UINT nType = MB_OK);

// The string with that id from the string table.
CString LoadString(int nID);

// ---- Wait cursor ---------------------------------------------------------------
class CWaitCursor {
public:
    CWaitCursor();
    ~CWaitCursor();
    CWaitCursor(const CWaitCursor&) = delete;
    CWaitCursor& operator=(const CWaitCursor&) = delete;
};
void AfxBeginWaitCursor();
void AfxEndWaitCursor();
int AfxWaitCursorDepth();

// ---- Progress window -------------------------------------------------------------
// A small window, owned by another, that shows how a long operation goes: one
// line of text and a bar. From Create to DestroyWindow the application is
// busy and the progress window is modal: the operator's input to every other
// window (mouse, keys, closing a window) is thrown away, so no command can
// start until the operation is over.
//
// The operation runs on a worker thread (RunModalLoop) while the window's
// thread keeps its event loop: the windows repaint, and the window manager
// gets its answers. The worker never touches a window: it posts the text and
// the bytes (PostText, PostProgress), and the window's thread shows them in
// the order they were posted.
class ProgressWindow;  // its window, of the implementation

class CProgressWnd {
public:
    CProgressWnd();
    ~CProgressWnd();
    CProgressWnd(const CProgressWnd&) = delete;
    CProgressWnd& operator=(const CProgressWnd&) = delete;

    BOOL Create(CWnd* pParentWnd, const CString& caption);
    // The line above the bar (window's thread only).
    void SetText(const CString& text);
    // `done` of `total` bytes, on the bar and as its text; a total of 0 shows
    // a bar without an end (window's thread only).
    void SetProgress(std::uint64_t done, std::uint64_t total);
    void DestroyWindow();

    // From any thread: the text or the bytes, to be shown by the window's
    // thread as its event loop comes round. Texts are shown one by one; bytes
    // not yet shown give way to newer ones. Nothing happens without a window.
    void PostText(const CString& text);
    void PostProgress(std::uint64_t done, std::uint64_t total);

    // Runs `work` on a worker thread and the window's thread's event loop
    // until it has ended; returns once the worker is joined and all it posted
    // has been shown. An exception that leaves `work` is thrown again here.
    // Without a window, `work` runs on the calling thread.
    void RunModalLoop(const std::function<void()>& work);

private:
    struct PostQueue;  // what the worker posted, not yet shown
    void ShowPosted();
    void Repaint(bool force);

    std::unique_ptr<PostQueue> m_pPosted;
    std::unique_ptr<ProgressWindow> m_pWindow;
    std::int64_t m_lastRepaintMs = 0;
    bool m_bInModalLoop = false;
};

// Whether a progress window is open (the operator's input is being dropped).
BOOL AfxIsBusy();

// ---- Open-file dialog ------------------------------------------------------------
class CFileDialog {
public:
    // lpszFilter: pairs of "description|patterns|" ending in "||"; patterns
    // separated by ';'.
    CFileDialog(BOOL bOpenFileDialog, LPCTSTR lpszDefExt = nullptr, LPCTSTR lpszFileName = nullptr,
                DWORD dwFlags = OFN_HIDEREADONLY, LPCTSTR lpszFilter = nullptr,
                CWnd* pParentWnd = nullptr);

    INT_PTR DoModal();  // IDOK or IDCANCEL
    CString GetPathName() const { return m_strPathName; }

    struct Filter {
        CString description;
        CString patterns;
    };
    const std::vector<Filter>& Filters() const { return m_filters; }

    struct {
        DWORD Flags = 0;
        DWORD nFilterIndex = 1;  // 1-based
    } m_ofn;

private:
    BOOL m_bOpenFileDialog;
    CWnd* m_pParentWnd;
    CString m_strPathName;
    std::vector<Filter> m_filters;
};

}  // namespace kivo::ui
