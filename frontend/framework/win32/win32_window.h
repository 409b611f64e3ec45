// The framework's Win32 side, private to frontend/framework/win32: the
// window of a CDialog (what the dialog manager tells it goes to the dialog
// object) and the progress window's parts.
#pragma once

#include <exception>
#include <functional>
#include <vector>

#include "frontend/framework/afxwin.h"
#include "frontend/framework/win32/native_ui.h"

namespace kivo::ui {

class DialogWindow : public native::DialogEvents {
public:
    explicit DialogWindow(CDialog& owner) : m_owner(owner) {}

    bool InitDialog(native::Hwnd dialog) override;
    void Command(int id, unsigned code) override;
    bool SysCommand(unsigned id, std::intptr_t lParam) override;
    void Destroyed() override;
    void Shown() override;

    native::Hwnd hwnd = nullptr;
    std::vector<native::Hwnd> controls;  // in template order
    bool modal = false;                  // run by the dialog manager's loop
    bool defaultSysCommand = false;      // the dialog left a system command to the system
    // What left a handler; the dialog manager's frames are not to be unwound,
    // so it is kept and thrown again once the dialog has ended.
    std::exception_ptr failure;

private:
    template <typename Fn>
    void Guarded(Fn&& fn);

    CDialog& m_owner;
};

// The top-level window of a CWnd's window, or the main window's, or null.
native::Hwnd OwnerWindow(CWnd* owner);

// Shows (or, with a UiScript, records and answers) a message box.
int ShowMessageBoxFor(native::Hwnd owner, const CString& text, const CString& caption, UINT nType,
                      const CString& detail = {});

}  // namespace kivo::ui
