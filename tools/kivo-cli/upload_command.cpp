#include "tools/kivo-cli/upload_command.h"

#include <memory>
#include <string>
#include <vector>

#include "core/download_choices.h"
#include "tools/kivo-cli/single_upload.h"
#include "tools/kivo-cli/upload_options.h"
#include "tools/kivo-cli/upload_port.h"
#include "tools/kivo-cli/upload_to_many.h"

namespace kivo::cli {

void AddUploadCommand(CLI::App& app, Runner& run, const Settings& settings) {
    auto options = std::make_shared<UploadOptions>();
    CLI::App* cmd = app.add_subcommand("upload", "Download a firmware image or font file into a printer");
    cmd->add_option("--port,-p", options->ports, PortOptionHelp())
        ->required()
        ->allow_extra_args(false)
        ->check([](const std::string& port) { return PortArgumentProblem(port); });
    cmd->add_option("--baud,-b", options->baud, "Serial speed")
        ->check(CLI::IsMember(std::vector<int>(kSpeedBauds.begin(), kSpeedBauds.end())))
        ->capture_default_str();
    cmd->add_option("--kind,-k", options->kind, "Download kind: " + KindList())
        ->required()
        ->check(CLI::Range(kFirstKind, kLastKind));
    cmd->add_flag("--no-log", options->no_log, "Do not write the download log line");
    cmd->add_flag("--json", options->json,
                  "Write the progress and the outcome as JSON lines on standard output");
    cmd->add_option("FILE", options->file, "Firmware image or font file")->required();
    cmd->callback([options, &run, &settings] {
        run = [options, &settings] {
            return options->ports.size() == 1 ? RunSingleUpload(*options, options->ports.front(), settings)
                                              : RunUploadToMany(*options, settings);
        };
    });
}

}  // namespace kivo::cli
