#include "tools/kivo-cli/frame_command.h"

#include <cerrno>
#include <cstring>
#include <iostream>
#include <map>
#include <memory>
#include <string>

#include "engine/download_frame.h"
#include "platform/api.h"
#include "platform/error_text.h"
#include "settings/display_text.h"
#include "tools/kivo-cli/exit_codes.h"
#include "tools/kivo-cli/input_file.h"
#include "tools/kivo-cli/output_file.h"

namespace kivo::cli {
namespace {

struct FrameOptions {
    int kind = 0;
    std::string link = "network";
    std::string file;
    std::string output;
};

const std::map<std::string, FrameLink> kLinks = {
    {"serial", FrameLink::Serial},
    {"parallel", FrameLink::Parallel},
    {"usb", FrameLink::Usb},
    {"network", FrameLink::Network},
};

int RunFrame(const FrameOptions& options) {
    const std::string& file = options.file;
    if (std::string why = InputFileProblem(file); !why.empty()) {
        std::cerr << "kivo-cli: cannot read '" << DisplayText(file) << "': " << why << "\n";
        return kExitNoInput;
    }
    DownloadFrame frame;
    if (BuildFrame(file.c_str(), options.kind, kLinks.at(options.link), frame) == 0) {
        std::cerr << "kivo-cli: cannot build a kind " << options.kind << " frame from '" << DisplayText(file)
                  << "': " << win::DescribeError(win::GetLastError()) << "\n";
        return kExitNoInput;
    }
    if (std::string why = WriteWholeFile(options.output, frame.data(), frame.length);
        !why.empty()) {
        std::cerr << "kivo-cli: cannot write '" << DisplayText(options.output) << "': " << why << "\n";
        return kExitCantCreate;
    }
    return 0;
}

}  // namespace

void AddFrameCommand(CLI::App& app, Runner& run) {
    auto options = std::make_shared<FrameOptions>();
    CLI::App* cmd = app.add_subcommand(
        "frame", "Write the exact download frame that would go on a link to a file");
    cmd->add_option("--kind,-k", options->kind,
                    "Download kind: 1 F/W1, 2 F/W2, 3 F/W3, 4 F/W ALL, 5 TEMP, 6 FONT, "
                    "7 Flash #2, 8 KOREAN HANJA")
        ->required()
        ->check(CLI::Range(1, 8));
    cmd->add_option("--link,-l", options->link,
                    "Link the frame is meant for (decides kind 3's window)")
        ->check(CLI::IsMember({"serial", "parallel", "usb", "network"}))
        ->capture_default_str();
    cmd->add_option("FILE", options->file, "Firmware image or font file")->required();
    cmd->add_option("--output,-o", options->output, "Where to write the frame ('-': standard output)")
        ->required();
    cmd->callback([options, &run] { run = [options] { return RunFrame(*options); }; });
}

}  // namespace kivo::cli
