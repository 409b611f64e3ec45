#include "tools/kivo-cli/upload_command.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "core/download_choices.h"
#include "core/download_log.h"
#include "core/file_checks.h"
#include "core/port_status.h"
#include "engine/fw_upload_ctrl.h"
#include "platform/port_names.h"
#include "platform/posix/posix_backend.h"
#include "platform/winsock.h"
#include "tools/kivo-cli/exit_codes.h"
#include "tools/kivo-cli/input_file.h"
#include "tools/kivo-cli/progress_display.h"

namespace kivo::cli {
namespace {

struct UploadOptions {
    std::string port;
    int baud = 38400;
    int kind = 0;
    bool no_log = false;
    std::string file;
};

bool IsPortName(const std::string& port) {
    return win::IsDevicePortName(port) || port == "USB" ||
           win::inet_addr(port.c_str()) != win::INADDR_NONE;
}

// What tells one state of a file from another.
struct FileIdentity {
    bool exists = false;
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    struct timespec modified {};
};

FileIdentity IdentifyFile(const std::string& path) {
    FileIdentity id;
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0) {
        id.exists = true;
        id.device = st.st_dev;
        id.inode = st.st_ino;
        id.size = st.st_size;
        id.modified = st.st_mtim;
    }
    return id;
}

bool FileChangedSince(const std::string& path, const FileIdentity& before) {
    const FileIdentity now = IdentifyFile(path);
    return !now.exists || !InputFileProblem(path).empty() || now.device != before.device ||
           now.inode != before.inode || now.size != before.size ||
           now.modified.tv_sec != before.modified.tv_sec || now.modified.tv_nsec != before.modified.tv_nsec;
}

// The link's device as the user knows it, for messages.
std::string Where(const std::string& port) {
    const std::string device = win::posix::ThePosixBackend().PortDevice(port);
    return device.empty() ? port : port + " (" + device + ")";
}

int RunUpload(const UploadOptions& o, const Settings& settings) {
    std::error_code ec;
    const std::string file = std::filesystem::absolute(o.file, ec).lexically_normal().string();
    if (std::string why = InputFileProblem(file); !why.empty()) {
        std::cerr << "kivo-cli: cannot read '" << o.file << "': " << why << "\n";
        return kExitNoInput;
    }
    if (!PassesExtensionTest(file, o.kind)) {
        std::cerr << "kivo-cli: '" << o.file << "' is not a firmware file: kind " << o.kind
                  << (o.kind == kKindFw1 ? " takes .BIN or .HEX files\n" : " takes .BIN files\n");
        return kExitNoInput;
    }
    switch (CheckFontSize(file, o.kind)) {
    case FontSizeCheck::Ok: break;
    case FontSizeCheck::TooBig:
        std::cerr << "kivo-cli: '" << o.file << "' is too big for kind " << o.kind << " (at most "
                  << FontSizeLimit(o.kind) << " bytes)\n";
        return kExitNoInput;
    case FontSizeCheck::CannotOpen:
        std::cerr << "kivo-cli: cannot open '" << o.file << "' (in use by another program?)\n";
        return kExitNoInput;
    }
    if (!settings.answer_mask) {
        std::cerr << "kivo-cli: no answer mask in the settings ("
                  << (settings.source.empty() ? std::string("no settings file found") : settings.source)
                  << "): set [service] answer-mask, or no printer can pass the handshake\n";
        return kExitConfig;
    }

    const FileIdentity checked = IdentifyFile(file);

    UploadRequest request;
    request.pszPortName = o.port;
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
    UploadResult result = kUploadOk;
    bool transfer_began = false;
    std::string not_taken;
    {
        ProgressDisplay progress(::isatty(STDERR_FILENO) == 1);
        ctrl.SetProgressObserver(&progress);
        result = ctrl.Upload(request);
        ctrl.SetProgressObserver(nullptr);
        transfer_began = progress.TransferBegan();
        not_taken = progress.NotTakenText();
    }

    switch (result) {
    case kUploadOk: break;
    case kUploadOpenFailed:
        if (win::IsDevicePortName(o.port)) {
            const std::string device = win::posix::ThePosixBackend().PortDevice(o.port);
            const std::string status = Availability(device);
            std::cerr << "kivo-cli: cannot open the port " << Where(o.port) << ": "
                      << (status == "busy"   ? std::string("busy, held by another program")
                          : status == "free" ? std::string("it refused to be opened")
                                             : status)
                      << "\n";
        } else {
            std::cerr << "kivo-cli: cannot open the port " << Where(o.port)
                      << ": missing, busy, or access denied\n";
        }
        return 1;
    case kUploadSettingsRefused:
        std::cerr << "kivo-cli: the port " << Where(o.port) << " refused its line settings\n";
        return 2;
    case kUploadProbeFailed:
        std::cerr << "kivo-cli: communication error: no printer of this family answered on "
                  << Where(o.port) << " (probe or handshake failed)\n";
        return 3;
    default:
        if (!transfer_began && FileChangedSince(file, checked)) {
            // The printer answered, but the frame could not be built: the
            // file changed or went away after it was checked.
            std::cerr << "kivo-cli: cannot read '" << o.file
                      << "' any more (changed or removed after it was checked): nothing was sent "
                         "to the printer\n";
            return kExitNoInput;
        }
        std::cerr << "kivo-cli: communication error: the frame could not be transmitted on "
                  << Where(o.port) << (not_taken.empty() ? "" : ": " + not_taken) << "\n";
        return 4;
    }

    std::cerr << "kivo-cli: upload finished; the printer's new "
              << (o.kind <= kKindTemp ? "firmware" : "font") << " is used after its reset\n";
    if (!o.no_log) {
        const std::string log = settings.log_path.empty() ? DefaultLogPath(ProcessEnvironment())
                                                          : settings.log_path;
        std::string error;
        if (!AppendDownloadLog(log, file, o.kind, &error)) {
            std::cerr << "kivo-cli: warning: the upload succeeded, but its line could not be "
                         "written to the download log: "
                      << error << "\n";
        }
    }
    return 0;
}

}  // namespace

void AddUploadCommand(CLI::App& app, Runner& run, const Settings& settings) {
    auto options = std::make_shared<UploadOptions>();
    CLI::App* cmd = app.add_subcommand("upload", "Download a firmware image or font file into a printer");
    cmd->add_option("--port,-p", options->port,
                    "LPT1..LPT3, USB, COM1..COM10, or the printer's IPv4 address")
        ->required()
        ->check([](const std::string& port) {
            return IsPortName(port) ? std::string()
                                    : "unknown port '" + port +
                                          "' (LPT1..LPT3, USB, COM1..COM10 or an IPv4 address)";
        });
    cmd->add_option("--baud,-b", options->baud, "Serial speed")
        ->check(CLI::IsMember(std::vector<int>(kSpeedBauds.begin(), kSpeedBauds.end())))
        ->capture_default_str();
    cmd->add_option("--kind,-k", options->kind, "Download kind: " + KindList())
        ->required()
        ->check(CLI::Range(kFirstKind, kLastKind));
    cmd->add_flag("--no-log", options->no_log, "Do not write the download log line");
    cmd->add_option("FILE", options->file, "Firmware image or font file")->required();
    cmd->callback([options, &run, &settings] {
        run = [options, &settings] { return RunUpload(*options, settings); };
    });
}

}  // namespace kivo::cli
