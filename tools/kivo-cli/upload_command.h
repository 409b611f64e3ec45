// kivo-cli upload: one whole download over any link, with the window's file
// checks and log line.
#pragma once

#include <CLI/CLI.hpp>

#include "settings/settings.h"
#include "tools/kivo-cli/runner.h"

namespace kivo::cli {

void AddUploadCommand(CLI::App& app, Runner& run, const Settings& settings);

}  // namespace kivo::cli
