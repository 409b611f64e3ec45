// The window program's command line: it takes --help and --version (which
// answer and end the program before any window opens) and the toolkit's own
// options, which it leaves to the toolkit; any other word is refused by name.
#pragma once

#include <string>
#include <vector>

#include "frontend/framework/afxwin.h"

namespace kivo {

inline constexpr int kAppExitUsage = 64;  // as kivo-cli: a bad command line

struct WindowCommandLine {
    enum class Action { OpenWindow, ShowText };
    Action action = Action::OpenWindow;
    std::string text;     // for ShowText: the help, the version or the error
    bool error = false;   // the text says what is wrong (standard error)
    int exit_status = 0;  // for ShowText
};

// `args` are the words after the program's name; `toolkit` the toolkit's own
// options (ui::ToolkitOptions()).
WindowCommandLine ReadWindowCommandLine(const std::vector<std::string>& args,
                                        const std::vector<ui::ToolkitOption>& toolkit);

// What kivo --version prints.
std::string WindowVersionLine();

}  // namespace kivo
