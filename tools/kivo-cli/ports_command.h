// kivo-cli ports: what each port name maps to, and the USB printers found.
#pragma once

#include <CLI/CLI.hpp>

#include "tools/kivo-cli/runner.h"

namespace kivo::cli {

void AddPortsCommand(CLI::App& app, Runner& run);

}  // namespace kivo::cli
