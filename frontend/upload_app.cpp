#include "frontend/upload_app.h"

#include <iostream>

#include "frontend/settings_use.h"
#include "frontend/upload_dlg.h"
#include "platform/api.h"
#include "settings/settings.h"

namespace kivo {

using namespace ui;

BOOL CUploadApp::InitInstance() {
    if (win::WSAStartup(win::MAKEWORD(1, 1)) != 0) {
        AfxMessageBox(kSocketsInitFailed);
        m_nExitCode = kAppExitSockets;
        return FALSE;
    }

    // The settings are read once, before the window exists.
    Settings settings;
    SettingsError error;
    if (!LoadSettings(ProcessEnvironment(), ProcessIsPrivileged(), settings, error)) {
        AfxMessageBox("The settings file cannot be used:\n" + error.Message(), MB_ICONEXCLAMATION);
        m_nExitCode = kAppExitConfig;
        return FALSE;
    }
    // What was read past or skipped (a user's file that a program running as
    // root does not read), for whoever started the window from a terminal.
    for (const SettingsError& warning : settings.warnings) {
        std::cerr << "kivo: warning: settings file " << warning.Message() << "\n";
    }
    ApplyPortSettings(settings);

    {
        CUploadDlg dlg(settings);
        dlg.SayMissingAnswerMaskWhenShown();
        m_pMainWnd = &dlg;
        dlg.DoModal();
        m_pMainWnd = nullptr;
    }
    // The window has closed: end the program rather than run a message loop.
    return FALSE;
}

int CUploadApp::ExitInstance() { return m_nExitCode; }

}  // namespace kivo
