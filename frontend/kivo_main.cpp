// kivo: the operator's window.
#include <string>
#include <vector>

#include "frontend/command_line.h"
#include "frontend/upload_app.h"

int main(int argc, char** argv) {
    // --help, --version and a command line it cannot take are answered
    // before the toolkit starts: no window, no display needed.
    const kivo::WindowCommandLine line =
        kivo::ReadWindowCommandLine(std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc),
                                    kivo::ui::ToolkitOptions());
    if (line.action == kivo::WindowCommandLine::Action::ShowText) {
        kivo::ui::AfxShowCommandLineText(line.text, line.error);
        return line.exit_status;
    }
    kivo::CUploadApp theApp;
    return kivo::ui::AfxWinMain(theApp, argc, argv);
}
