// kivo-cli service-digest: turns the service access codes into the [service]
// lines of the settings file (their salted digests, never the codes).
#pragma once

#include <CLI/CLI.hpp>

#include "tools/kivo-cli/runner.h"

namespace kivo::cli {

// The subcommand's name; it needs no settings file.
inline constexpr const char* kServiceDigestCommand = "service-digest";

void AddServiceDigestCommand(CLI::App& app, Runner& run);

}  // namespace kivo::cli
