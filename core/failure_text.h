// Why an upload failed, in words and as a short stable name, for kivo-cli's
// message and JSON `reason` and the window's error boxes: one text for both.
#pragma once

#include <string>

#include "engine/upload_types.h"

namespace kivo {

// The reason's short name, stable for scripts: "ok" for kFailNone,
// "connection-refused", "unreachable", "no-probe-answer",
// "wrong-challenge-answer", ... (README.md lists them all).
const char* UploadFailureToken(UploadFailure failure);

// What happened, without a leading capital or a final stop. `where` is the
// port as shown to the operator ("COM3", "COM3 (/dev/ttyUSB0)", "USB") or,
// on the network link, the printer's address, which the words complete
// with the printer's TCP port. `settingsFile` is the settings file that
// gave the answer mask (empty: none is known). `socketError` is the
// controller's GetLastSocketError, named where the reason alone says too
// little (a probe that could not be sent).
std::string DescribeUploadFailure(UploadFailure failure, const std::string& where, FrameLink link,
                                  const std::string& settingsFile, int socketError = 0);

}  // namespace kivo
