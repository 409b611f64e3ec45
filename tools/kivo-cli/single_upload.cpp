#include "tools/kivo-cli/single_upload.h"

#include <chrono>
#include <cstdio>
#include <iostream>
#include <optional>

#include "core/download_choices.h"
#include "core/download_log.h"
#include "core/failure_text.h"
#include "core/port_status.h"
#include "engine/fw_upload_ctrl.h"
#include "platform/port_names.h"
#include "settings/display_text.h"
#include "tools/kivo-cli/console.h"
#include "tools/kivo-cli/exit_codes.h"
#include "tools/kivo-cli/file_identity.h"
#include "tools/kivo-cli/input_file.h"
#include "tools/kivo-cli/json_progress.h"
#include "tools/kivo-cli/json_writer.h"
#include "tools/kivo-cli/progress_display.h"
#include "tools/kivo-cli/upload_inputs.h"
#include "tools/kivo-cli/upload_port.h"

namespace kivo::cli {
namespace {

bool FileChangedSince(const std::string& path, const FileIdentity& before) {
    const FileIdentity now = IdentifyFile(path);
    return !now.exists || !InputFileProblem(path).empty() || now != before;
}

// How one upload ended.
struct Outcome {
    int exit_status = 0;
    std::optional<int> result;  // the engine's result, when the upload ran
    std::string message;        // for people, without the program's name
    std::string reason;         // for scripts: a short stable name, empty before any check ran
    std::optional<std::string> log_line;
    std::size_t frame_bytes = 0;
    double seconds = 0;
};

// The reason of an outcome that never reached the engine, by its exit status.
const char* ReasonOfExitStatus(int status) {
    switch (status) {
    case 0: return "ok";
    case kExitUsage: return "usage";
    case kExitNoInput: return "file";
    case kExitConfig: return "no-answer-mask";
    default: return "error";
    }
}

// What an upload's result means, and its exit status: the engine's result
// -1 to -4 gives 1 to 4. `failure` is the engine's finer reason.
void Explain(Outcome& out, const UploadPort& port, UploadFailure failure, int socket_error,
             win::DWORD open_error, bool transfer_began, bool file_changed, const std::string& not_taken,
             const std::string& shown_file, const std::string& settings_file) {
    out.reason = UploadFailureToken(failure);
    // The port as typed (a device path, a host name) and the settings file's
    // name come from outside.
    const std::string display = DisplayText(port.display);
    const std::string what = DescribeUploadFailure(failure, display, LinkOfPortName(port.engine),
                                                   DisplayText(settings_file), socket_error);
    switch (*out.result) {
    case kUploadOk: out.exit_status = 0; return;
    case kUploadOpenFailed:
        out.exit_status = 1;
        if (win::IsDevicePortName(port.engine)) {
            // A hold by another program shows only in the open's own error;
            // the rest (missing, permission denied) is read off the node.
            const std::string status =
                open_error == win::ERROR_SHARING_VIOLATION ? std::string("busy") : Availability(port.device);
            out.message = "cannot open the port " + display + ": " +
                          (status == "busy"   ? std::string("busy, held by another program")
                           : status == "free" ? std::string("it refused to be opened")
                                              : DisplayText(status));
        } else {
            out.message = "cannot open the port " + display + ": missing, busy, or access denied";
        }
        return;
    case kUploadSettingsRefused:
        out.exit_status = 2;
        out.message = "the port " + display + " refused its line settings";
        return;
    case kUploadProbeFailed:
        out.exit_status = 3;
        out.message = "communication error: " + what;
        return;
    default:
        if (!transfer_began && file_changed) {
            // The printer answered, but the frame could not be built: the
            // file changed or went away after it was checked.
            out.exit_status = kExitNoInput;
            out.reason = "file";
            out.message = "cannot read '" + DisplayText(shown_file) +
                          "' any more (changed or removed after it was checked): nothing was sent "
                          "to the printer";
            return;
        }
        out.exit_status = 4;
        out.message = "communication error: " + what + (not_taken.empty() ? "" : ": " + not_taken);
        return;
    }
}

void WriteFinalObject(const UploadOptions& o, const std::string& given_port, const UploadPort* port,
                      const std::string& file, const Outcome& out) {
    JsonObject object;
    object.Add("port", given_port).Add("event", "result");
    if (out.result) {
        object.Add("result", *out.result);
    } else {
        object.AddNull("result");
    }
    object.Add("exit_status", out.exit_status);
    if (port != nullptr && !port->device.empty()) {
        object.Add("device", port->device);
    } else {
        object.AddNull("device");
    }
    if (port != nullptr) {
        object.Add("engine_port", port->engine);
    }
    object.Add("file", file).Add("kind", o.kind).Add("frame_bytes", out.frame_bytes).Add("seconds", out.seconds);
    if (out.log_line) {
        object.Add("log_line", *out.log_line);
    } else {
        object.AddNull("log_line");
    }
    object.Add("message", out.message);
    const std::string reason = out.reason.empty() ? ReasonOfExitStatus(out.exit_status) : out.reason;
    object.Add("reason", reason);
    WriteJsonLine(stdout, object.Text());
}

}  // namespace

int RunSingleUpload(const UploadOptions& o, const std::string& given_port, const Settings& settings) {
    const std::string file = AbsoluteInputPath(o.file);
    Outcome out;
    const auto finish = [&](const UploadPort* port) {
        if (!out.message.empty()) {
            std::cerr << "kivo-cli: " << DisplayLines(out.message) << "\n";
        }
        if (o.json) {
            WriteFinalObject(o, given_port, port, file, out);
        }
        return out.exit_status;
    };

    out.exit_status = CheckUploadInputs(o, file, settings, out.message);
    if (out.exit_status != 0) {
        return finish(nullptr);
    }
    std::string problem;
    const std::optional<UploadPort> port = ResolveUploadPort(given_port, problem);
    if (!port) {
        out.exit_status = kExitUsage;
        out.message = "--port " + DisplayText(given_port) + ": " + problem;
        return finish(nullptr);
    }
    if (!port->note.empty()) {
        // A host name: which address it stood for.
        std::cerr << "kivo-cli: " << DisplayLines(port->note) << "\n";
        if (o.json) {
            WriteJsonLine(stdout, JsonObject()
                                      .Add("event", "address")
                                      .Add("port", given_port)
                                      .Add("address", port->engine)
                                      .Add("message", port->note)
                                      .Text());
        }
    }
    out.exit_status = CheckImageFitOnPort(o, file, port->engine, out.message);
    if (out.exit_status != 0) {
        return finish(&*port);
    }

    const FileIdentity checked = IdentifyFile(file);

    UploadRequest request;
    request.pszPortName = port->engine;
    // The option's check lets only the offered speeds through.
    request.nBaudCode = BaudCodeOfSpeedIndex(SpeedIndexOfBaud(o.baud).value_or(0));
    request.nDataBits = 8;
    request.nParity = 0;
    request.nStopBits = 1;
    request.nFlowControl = 1;
    request.pszFilePath = file;
    request.nKind = o.kind;

    CFWUploadCtrl ctrl;
    ctrl.SetAnswerMask(*settings.answer_mask);
    bool transfer_began = false;
    std::string not_taken;
    {
        ProgressDisplay progress(StandardErrorIsTerminal());
        JsonProgress json(stdout, given_port, &progress);
        ctrl.SetProgressObserver(o.json ? static_cast<UploadProgressObserver*>(&json) : &progress);
        const auto start = std::chrono::steady_clock::now();
        out.result = ctrl.Upload(request);
        out.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        ctrl.SetProgressObserver(nullptr);
        transfer_began = progress.TransferBegan();
        not_taken = progress.NotTakenText();
        out.frame_bytes = json.FrameBytes();
    }
    Explain(out, *port, ctrl.GetLastFailure(), ctrl.GetLastSocketError(), ctrl.GetLastOpenError(), transfer_began,
            *out.result != kUploadOk && !transfer_began && FileChangedSince(file, checked), not_taken, o.file,
            settings.source);
    if (out.exit_status != 0) {
        return finish(&*port);
    }

    std::cerr << "kivo-cli: upload finished; the printer's new "
              << (o.kind <= kKindTemp ? "firmware" : "font") << " is used after its reset\n";
    if (!o.no_log) {
        const std::string log = settings.log_path.empty() ? DefaultLogPath(ProcessEnvironment())
                                                          : settings.log_path;
        std::string error;
        std::string line;
        if (AppendDownloadLog(log, file, o.kind, &error, &line)) {
            out.log_line = line;
        } else {
            out.message = "warning: the upload succeeded, but its line could not be written to the "
                          "download log: " + error;
        }
    }
    return finish(&*port);
}

}  // namespace kivo::cli
