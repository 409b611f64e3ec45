// What must hold before any printer is spoken to: the file passes the
// window's checks for its kind, and the settings have the answer mask.
#pragma once

#include <string>

#include "settings/settings.h"
#include "tools/kivo-cli/upload_options.h"

namespace kivo::cli {

// The file as an absolute path, as the log line names it.
std::string AbsoluteInputPath(const std::string& file);

// 0 when the upload may begin; else the exit status, and `message` says why
// (naming the file or the settings file).
int CheckUploadInputs(const UploadOptions& o, const std::string& file, const Settings& settings,
                      std::string& message);

// 0 when the file reaches its kind's window of the image on the link of
// `enginePort` (the port name the engine opens) and is no larger than the
// image; else kExitNoInput, and `message` names the file, its size and what
// the kind needs. Asked once the port is known, before the link is opened.
int CheckImageFitOnPort(const UploadOptions& o, const std::string& file, const std::string& enginePort,
                        std::string& message);

}  // namespace kivo::cli
