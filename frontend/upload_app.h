// The application: sockets, settings, then the main window, run modally.
#pragma once

#include "frontend/framework/afxwin.h"

namespace kivo {

// The exit statuses of the window program.
inline constexpr int kAppExitOk = 0;
inline constexpr int kAppExitSockets = 1;
inline constexpr int kAppExitConfig = 78;  // as kivo-cli: the settings file is malformed

inline constexpr char kSocketsInitFailed[] = "IDP_SOCKETS_INIT_FAILED";

class CUploadApp : public ui::CWinApp {
public:
    ui::BOOL InitInstance() override;
    int ExitInstance() override;

private:
    int m_nExitCode = kAppExitOk;
};

}  // namespace kivo
