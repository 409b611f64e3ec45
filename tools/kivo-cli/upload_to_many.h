// `kivo-cli upload --port A --port B ...`: the same file to every port at
// once, each port's upload in a kivo-cli process of its own (upload_child.h)
// whose JSON lines tell this one how it goes. Exit status 0 only when every
// upload succeeded, else that of the first failure in the order given.
#pragma once

#include "settings/settings.h"
#include "tools/kivo-cli/upload_options.h"

namespace kivo::cli {

int RunUploadToMany(const UploadOptions& o, const Settings& settings);

}  // namespace kivo::cli
