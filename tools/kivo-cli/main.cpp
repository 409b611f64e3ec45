// kivo-cli: the firmware download tool for scripts and production lines.
#include <CLI/CLI.hpp>

#include <iostream>

#include "tools/kivo-cli/exit_codes.h"
#include "tools/kivo-cli/frame_command.h"

int main(int argc, char** argv) {
    CLI::App app{"kivo-cli: downloads firmware images and font files into KIVO printers", "kivo-cli"};
    app.require_subcommand(1);
    int exit_status = 0;
    kivo::cli::AddFrameCommand(app, exit_status);
    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp& e) {
        return app.exit(e);
    } catch (const CLI::CallForAllHelp& e) {
        return app.exit(e);
    } catch (const CLI::ParseError& e) {
        std::cerr << "kivo-cli: " << e.what() << "\nRun with --help for more information.\n";
        return kivo::cli::kExitUsage;
    }
    return exit_status;
}
