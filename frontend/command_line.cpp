/*
 * Turns the window program's arguments into a decision: open the window, or show a text and exit
 * with a status. Words are read left to right and the first help, version or faulty word settles
 * the answer, so later ones are not looked at. Toolkit options are only recognised and stepped
 * over here, with their values; nothing is printed or passed on by this code.
 */
#include "frontend/command_line.h"

#include <algorithm>

#include "kivo_version.h"
#include "settings/display_text.h"

namespace kivo {
namespace {

std::string HelpText(const std::vector<ui::ToolkitOption>& toolkit) {
    std::string text =
        "Usage: kivo [--help] [--version]\n"
        "\n"
        "Opens the KIVO II firmware download window: choose a firmware image or\n"
        "font file, the port (with the serial speed, or the printer's address for\n"
        "TCPIP), then press the download button of the file's kind and confirm.\n"
        "The window takes no files or ports on its command line; kivo-cli does\n"
        "the same downloads from scripts.\n"
        "\n"
        "Options:\n"
        "  -h, --help     Print this help and exit\n"
        "  --version      Print the version and exit\n";
    if (!toolkit.empty()) {
        text += "\nQt's own options (-style NAME, -platform NAME, -display DISPLAY, ...)\n"
                "are passed on to Qt.\n";
    }
    text += "\nSee kivo(1) and kivo-cli(1).\n";
    return text;
}

// The toolkit option `word` names, if any: "-style", "--style" and
// "-style=fusion" all name "style".
const ui::ToolkitOption* ToolkitOptionOf(const std::string& word, const std::vector<ui::ToolkitOption>& toolkit,
                                         bool& valueAttached) {
    // A lone dash or an empty word names no option; the size test also guards the look at word[1]
    // below.
    if (word.size() < 2 || word[0] != '-') return nullptr;
    // For --style=fusion two dashes go, the equals sign is found at 5 and the name is cut to
    // style.
    std::string name = word.substr(word[1] == '-' ? 2 : 1);
    const std::size_t equals = name.find('=');
    valueAttached = equals != std::string::npos;
    if (valueAttached) name.resize(equals);
    const auto found = std::find_if(toolkit.begin(), toolkit.end(),
                                    [&](const ui::ToolkitOption& option) { return name == option.name; });
    // A flag that takes no value is not recognised with one attached, so the caller refuses it as
    // unknown.
    if (found == toolkit.end() || (valueAttached && !found->takes_value)) return nullptr;
    // Points into the caller's list, so it holds only as long as that list does.
    return &*found;
}

WindowCommandLine Refused(const std::string& what) {
    WindowCommandLine line;
    line.action = WindowCommandLine::Action::ShowText;
    line.error = true;
    line.exit_status = kAppExitUsage;
    line.text = "kivo: " + what + "\nRun with --help for more information.\n";
    return line;
}

}  // namespace

std::string WindowVersionLine() { return "kivo " KIVO_VERSION; }

WindowCommandLine ReadWindowCommandLine(const std::vector<std::string>& args,
                                        const std::vector<ui::ToolkitOption>& toolkit) {
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& word = args[i];
        if (word == "--help" || word == "-h") {
            return {WindowCommandLine::Action::ShowText, HelpText(toolkit), false, 0};
        }
        if (word == "--version") {
            return {WindowCommandLine::Action::ShowText, WindowVersionLine() + "\n", false, 0};
        }
        bool valueAttached = false;
        if (const ui::ToolkitOption* option = ToolkitOptionOf(word, toolkit, valueAttached)) {
            if (option->takes_value && !valueAttached) {
                if (i + 1 == args.size()) return Refused("option '" + DisplayText(word) + "' needs a value");
                // The value is skipped unread: in -style --help the second word is the style's
                // value and prints no help.
                ++i;
            }
            continue;
        }
        // A lone dash is left to the message for unexpected arguments.
        if (word.size() > 1 && word[0] == '-') return Refused("unknown option '" + DisplayText(word) + "'");
        return Refused("unexpected argument '" + DisplayText(word) + "' (the window takes no files or ports; "
                       "kivo-cli uploads from the command line)");
    }
    return {};
}

}  // namespace kivo
