// Windows: the user's roaming application data, then the machine's
// (%ProgramData%); the log in the user's local application data. Paths begin
// with a drive ("C:\"), a server ("\\server\share") or the root of the
// current drive ("\kivo\FW_LOG.TXT", "/var/tmp/..."), so that the same file
// serves a Linux machine and a Windows one where it names such a folder.
#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "settings/settings.h"
#include "settings/system_places.h"

namespace kivo {
namespace {

bool Exists(const std::string& path) {
    std::error_code ec;
    return std::filesystem::exists(path, ec);
}

bool IsSeparator(char c) {
    return c == '\\' || c == '/';
}

// A folder the environment names, when it names an absolute one (a relative
// one would put the settings wherever the program was started).
std::string FolderFrom(const Environment& env, const char* name) {
    if (auto value = env(name); value && IsAbsoluteSettingsPath(*value)) {
        std::string folder = *value;
        while (folder.size() > 3 && IsSeparator(folder.back())) {
            folder.pop_back();
        }
        return folder;
    }
    return {};
}

}  // namespace

bool IsAbsoluteSettingsPath(std::string_view path) {
    const bool drive = path.size() >= 3 &&
                       ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z')) &&
                       path[1] == ':' && IsSeparator(path[2]);
    // "\\server\share" and "\folder" alike: never the folder the program
    // started in.
    const bool rooted = !path.empty() && IsSeparator(path[0]);
    return drive || rooted;
}

bool PortsSectionApplies() {
    return false;
}

// An elevated process is not told apart yet: it reads the settings as any
// other (the installer makes %ProgramData%\kivo writable by administrators
// only).
bool ProcessIsPrivileged() { return false; }

std::string FindSettingsFile(const Environment& env, bool privileged) {
    if (auto explicit_path = env("KIVO_CONFIG"); explicit_path && !explicit_path->empty()) {
        return *explicit_path;
    }
    for (const char* name : {"APPDATA", "ProgramData"}) {
        if (privileged && std::string_view(name) == "APPDATA") continue;
        if (const std::string folder = FolderFrom(env, name); !folder.empty()) {
            const std::string file = folder + "\\kivo\\kivo.conf";
            if (Exists(file)) {
                return file;
            }
        }
    }
    return {};
}

std::vector<std::string> SettingsPlaces(const Environment& env, bool privileged) {
    std::vector<std::string> places;
    const auto explicit_path = env("KIVO_CONFIG");
    places.push_back(explicit_path && !explicit_path->empty() ? "%KIVO_CONFIG%=" + *explicit_path
                                                              : "%KIVO_CONFIG% (not set)");
    for (const char* name : {"APPDATA", "ProgramData"}) {
        if (privileged && std::string_view(name) == "APPDATA") continue;
        const std::string folder = FolderFrom(env, name);
        places.push_back(folder.empty() ? "%" + std::string(name) + "%\\kivo\\kivo.conf (not set)"
                                        : folder + "\\kivo\\kivo.conf");
    }
    return places;
}

std::string SkippedUserSettingsText() {
    return "not read: a privileged program reads only %KIVO_CONFIG% or %ProgramData%\\kivo\\kivo.conf";
}

// Never asked for while no process counts as privileged here.
std::string PrivilegedUseRefusal(std::FILE* /*file*/) { return {}; }

// The installer puts the example beside the machine's settings.
std::string ExampleSettingsPath(const Environment& env) {
    const std::string folder = FolderFrom(env, "ProgramData");
    return (folder.empty() ? std::string("C:\\ProgramData") : folder) + "\\kivo\\kivo.conf.example";
}

const char* SettingsPlacesInGeneral() {
    return "%KIVO_CONFIG%, else %APPDATA%\\kivo\\kivo.conf, else %ProgramData%\\kivo\\kivo.conf";
}

const char* ExampleSettingsInGeneral() { return "%ProgramData%\\kivo\\kivo.conf.example"; }

// Who may read a file is a matter of its access control list here; the
// system's reason is what is said.
std::string ReadRefusalText(const std::string& /*path*/, int error) {
    std::string reason = std::generic_category().message(error);
    if (!reason.empty() && reason.front() >= 'A' && reason.front() <= 'Z') {
        reason.front() = static_cast<char>(reason.front() - 'A' + 'a');
    }
    return reason;
}

std::string DefaultLogPath(const Environment& env) {
    for (const char* name : {"LOCALAPPDATA", "TEMP"}) {
        if (const std::string folder = FolderFrom(env, name); !folder.empty()) {
            return folder + "\\kivo\\FW_LOG.TXT";
        }
    }
    return "C:\\ProgramData\\kivo\\FW_LOG.TXT";
}

}  // namespace kivo
