// The work a kivo-cli subcommand does once the command line is understood and
// the settings are read; returns the exit status.
#pragma once

#include <functional>

namespace kivo::cli {

using Runner = std::function<int()>;

}  // namespace kivo::cli
