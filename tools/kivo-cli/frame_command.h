// kivo-cli frame: writes the exact frame bytes that would go on a link.
#pragma once

#include <CLI/CLI.hpp>

namespace kivo::cli {

// Adds the subcommand to the program; when it runs, its exit status lands in
// exit_status.
void AddFrameCommand(CLI::App& app, int& exit_status);

}  // namespace kivo::cli
