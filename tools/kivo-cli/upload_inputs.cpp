/*
 * Checks an upload's inputs in two stages, so that a bad file or setting is reported before a
 * printer is involved. The first stage needs just the options and settings, and stops at the first
 * failure; the second needs the engine's port name, because the image check depends on the link.
 * Both return 0 and leave `message` alone on success.
 */
#include "tools/kivo-cli/upload_inputs.h"

#include <filesystem>

#include "core/download_choices.h"
#include "core/file_checks.h"
#include "settings/display_text.h"
#include "settings/first_run.h"
#include "tools/kivo-cli/exit_codes.h"
#include "tools/kivo-cli/input_file.h"

namespace kivo::cli {

std::string AbsoluteInputPath(const std::string& file) {
    std::error_code ec;
    // With the error code overload a failure does not throw: the path, and so the result, is
    // empty. The normalising is done on the text alone: in /home/u, "a/../b.bin" gives
    // "/home/u/b.bin", whatever `a` is.
    return std::filesystem::absolute(file, ec).lexically_normal().string();
}

int CheckUploadInputs(const UploadOptions& o, const std::string& file, const Settings& settings,
                      std::string& message) {
    // The checks look at `file`, while the messages show o.file, the path as the operator typed
    // it.
    if (std::string why = InputFileProblem(file); !why.empty()) {
        message = "cannot read '" + DisplayText(o.file) + "': " + why;
        return kExitNoInput;
    }
    if (!PassesExtensionTest(file, o.kind)) {
        message = "'" + DisplayText(o.file) + "' is not a firmware file: kind " + std::to_string(o.kind) +
                  (o.kind == kKindFw1 ? " takes .BIN or .HEX files" : " takes .BIN files");
        return kExitNoInput;
    }
    // Opening can still fail here although the first check passed, so CannotOpen has a message of
    // its own.
    switch (CheckFontSize(file, o.kind)) {
    case FontSizeCheck::Ok: break;
    case FontSizeCheck::TooBig:
        message = "'" + DisplayText(o.file) + "' is too big for kind " + std::to_string(o.kind) + " (at most " +
                  std::to_string(FontSizeLimit(o.kind)) + " bytes)";
        return kExitNoInput;
    case FontSizeCheck::CannotOpen:
        message = "cannot open '" + DisplayText(o.file) + "' (in use by another program?)";
        return kExitNoInput;
    }
    // Comes last: a bad file is reported as kExitNoInput even when the answer mask is missing too.
    if (!settings.answer_mask) {
        message = MissingAnswerMaskText(settings, ProcessEnvironment(), ProcessIsPrivileged());
        return kExitConfig;
    }
    return 0;
}

int CheckImageFitOnPort(const UploadOptions& o, const std::string& file, const std::string& enginePort,
                        std::string& message) {
    const std::string problem = ImageFitProblem(file, DisplayText(o.file), o.kind, LinkOfPortName(enginePort));
    if (problem.empty()) {
        return 0;
    }
    message = problem + "; nothing was sent to the printer";
    return kExitNoInput;
}

}  // namespace kivo::cli
