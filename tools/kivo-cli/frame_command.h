// kivo-cli frame: writes the exact frame bytes that would go on a link.
#pragma once

#include <CLI/CLI.hpp>

#include "tools/kivo-cli/runner.h"

namespace kivo::cli {

// Adds the subcommand to the program; when the command line chooses it, `run`
// becomes the work to do.
void AddFrameCommand(CLI::App& app, Runner& run);

}  // namespace kivo::cli
