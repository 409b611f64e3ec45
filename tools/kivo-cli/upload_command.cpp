/*
 * Adds the upload subcommand and decides which kind of run it becomes. Parsing fills one shared
 * UploadOptions; the subcommand's callback then does no uploading itself but stores the work in
 * `run`, for the caller to start after parsing. That work first merges the ports file, if one was
 * named, then refuses an empty port list, and at last hands the options to the single upload or to
 * the run over many ports.
 */
#include "tools/kivo-cli/upload_command.h"

#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "core/download_choices.h"
#include "tools/kivo-cli/exit_codes.h"
#include "tools/kivo-cli/many_run.h"
#include "tools/kivo-cli/ports_file.h"
#include "tools/kivo-cli/single_upload.h"
#include "tools/kivo-cli/upload_options.h"
#include "tools/kivo-cli/upload_port.h"
#include "tools/kivo-cli/upload_to_many.h"

namespace kivo::cli {

void AddUploadCommand(CLI::App& app, Runner& run, const Settings& settings) {
    auto options = std::make_shared<UploadOptions>();
    CLI::App* cmd = app.add_subcommand("upload", "Download a firmware image or font file into a printer");
    // One value per --port: without allow_extra_args(false) a vector option would also swallow
    // what follows, so that in `--port COM3 fw.bin` the FILE would be taken for a second port. The
    // check refuses a value when PortArgumentProblem returns any text.
    cmd->add_option("--port,-p", options->ports, PortOptionHelp() + " (more than one: an upload to each)")
        ->allow_extra_args(false)
        ->check([](const std::string& port) { return PortArgumentProblem(port); });
    cmd->add_option("--ports-from", options->ports_from,
                    "A file of ports, one a line ('#' begins a comment), after any --port; - reads standard input");
    cmd->add_option("--jobs,-j", options->jobs, "At most this many uploads at the same time")
        ->check(CLI::Range(1, kMostJobs))
        ->capture_default_str();
    cmd->add_option("--report", options->report,
                    "Write the run's outcome, every port's, as one JSON document to this file when it ends");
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
    // `options` is captured by value, so the shared pointer keeps it alive after this function
    // returns. `run` and `settings` are captured by reference and must outlive the parse,
    // `settings` the stored work too.
    cmd->callback([options, &run, &settings] {
        run = [options, &settings] {
            UploadOptions& o = *options;
            if (!o.ports_from.empty()) {
                std::string message;
                if (const int status = TakePortsFile(o, message); status != 0) {
                    return RefuseManyRun(o, status, message);
                }
            }
            // Asked after the ports file was read, since --ports-from alone is enough to name the
            // ports.
            if (o.ports.empty()) {
                std::cerr << "kivo-cli: upload: give the port: --port PORT, or --ports-from FILE\n";
                return kExitUsage;
            }
            // A report is the record of a run of its own, even of one port.
            return o.ports.size() == 1 && o.report.empty() ? RunSingleUpload(o, o.ports.front(), settings)
                                                           : RunUploadToMany(o, settings);
        };
    });
}

}  // namespace kivo::cli
