// Several ports at once on Windows: not yet offered. Each port's upload must
// run in a process of its own (no handle or engine state shared); until
// kivo-cli starts and watches its children on Windows, the command says so
// instead of uploading one port after another behind the operator's back.
#include "tools/kivo-cli/upload_to_many.h"

#include <iostream>

#include "tools/kivo-cli/exit_codes.h"

namespace kivo::cli {

int RunUploadToMany(const UploadOptions& o, const Settings& /*settings*/) {
    std::cerr << "kivo-cli: --port was given " << o.ports.size()
              << " times: uploads to several printers at once are not available on Windows yet; "
                 "run kivo-cli once per port\n";
    return kExitUsage;
}

}  // namespace kivo::cli
