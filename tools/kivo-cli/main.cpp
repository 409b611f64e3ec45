// kivo-cli: the firmware download tool for scripts and production lines.
#include <CLI/CLI.hpp>

#include <iostream>

#include "platform/api.h"
#include "settings/settings.h"
#include "tools/kivo-cli/exit_codes.h"
#include "tools/kivo-cli/frame_command.h"
#include "tools/kivo-cli/ports_command.h"
#include "tools/kivo-cli/service_digest_command.h"
#include "tools/kivo-cli/settings_use.h"
#include "tools/kivo-cli/upload_command.h"
#include "tools/kivo-cli/version.h"
#include "tools/usage_error.h"

int main(int argc, char** argv) {
    CLI::App app{"kivo-cli: downloads firmware images and font files into KIVO printers", "kivo-cli"};
    app.footer(kivo::cli::SettingsPlaces());
    app.require_subcommand(1);
    // --version needs no command: CLI11 runs the flag's callback before it
    // checks that one was given.
    app.set_version_flag("--version", kivo::cli::kVersionLine, "Print the version and exit");
    kivo::cli::Runner run;
    kivo::Settings settings;  // read after the command line, before any work
    kivo::cli::AddUploadCommand(app, run, settings);
    kivo::cli::AddFrameCommand(app, run);
    kivo::cli::AddPortsCommand(app, run);
    kivo::cli::AddServiceDigestCommand(app, run);
    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp& e) {
        return app.exit(e);
    } catch (const CLI::CallForAllHelp& e) {
        return app.exit(e);
    } catch (const CLI::CallForVersion& e) {
        return app.exit(e);  // the line on standard output, exit status 0
    } catch (const CLI::ParseError& e) {
        // The word it did not know, by name, before what it missed.
        std::cerr << "kivo-cli: " << kivo::tools::UsageErrorText(app, e)
                  << "\nRun with --help for more information.\n";
        return kivo::cli::kExitUsage;
    }

    // service-digest makes settings lines and reads none: it must work beside
    // a settings file that is still being written.
    if (app.got_subcommand(kivo::cli::kServiceDigestCommand)) {
        return run();
    }

    // The settings are read once, after the command line and before any work.
    kivo::SettingsError error;
    if (!kivo::LoadSettings(kivo::ProcessEnvironment(), kivo::ProcessIsPrivileged(), settings, error)) {
        std::cerr << "kivo-cli: settings file " << error.Message() << "\n";
        return kivo::cli::kExitConfig;
    }
    for (const kivo::SettingsError& warning : settings.warnings) {
        std::cerr << "kivo-cli: warning: settings file " << warning.Message() << "\n";
    }
    kivo::cli::ApplySettings(settings);
    // Windows' sockets must be started before the first one is made, or a
    // network upload fails at its first call; elsewhere this does nothing.
    if (win::WSAStartup(win::MAKEWORD(1, 1)) != 0) {
        std::cerr << "kivo-cli: the system's sockets cannot be started (error "
                  << win::WSAGetLastError() << ")\n";
        return kivo::cli::kExitOsError;
    }
    return run();
}
