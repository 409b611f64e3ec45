// `kivo-cli upload --port A --port B ...` (or --ports-from): the same file
// to every port, at most --jobs at once, each port's upload in a kivo-cli
// process of its own (upload_child*.h) whose JSON lines tell this one how it
// goes. A first Ctrl+C or SIGTERM starts no more and lets the running ones
// finish; a second stops them. Exit status 0 only when every upload
// succeeded, else that of the first failure in the order given, or 128 +
// the signal when the run was stopped. One implementation per system
// (upload_to_many.cpp, upload_to_many_windows.cpp) over many_run.h.
#pragma once

#include "settings/settings.h"
#include "tools/kivo-cli/upload_options.h"

namespace kivo::cli {

int RunUploadToMany(const UploadOptions& o, const Settings& settings);

}  // namespace kivo::cli
