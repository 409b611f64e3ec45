// One upload to one port: the file checks, the engine's upload with progress
// on standard error (and, with --json, as JSON lines on standard output,
// ending in one object with the outcome), the log line.
#pragma once

#include <string>

#include "settings/settings.h"
#include "tools/kivo-cli/upload_options.h"

namespace kivo::cli {

// Returns the exit status.
int RunSingleUpload(const UploadOptions& o, const std::string& port, const Settings& settings);

}  // namespace kivo::cli
