// Windows: the user's roaming application data, then the machine's
// (%ProgramData%); the log in the user's local application data. Paths begin
// with a drive ("C:\"), a server ("\\server\share") or the root of the
// current drive ("\kivo\FW_LOG.TXT", "/var/tmp/..."), so that the same file
// serves a Linux machine and a Windows one where it names such a folder.
#include <filesystem>
#include <string>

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

std::string FindSettingsFile(const Environment& env) {
    if (auto explicit_path = env("KIVO_CONFIG"); explicit_path && !explicit_path->empty()) {
        return *explicit_path;
    }
    if (const std::string folder = FolderFrom(env, "APPDATA"); !folder.empty()) {
        const std::string user = folder + "\\kivo\\kivo.conf";
        if (Exists(user)) {
            return user;
        }
    }
    if (const std::string folder = FolderFrom(env, "ProgramData"); !folder.empty()) {
        const std::string machine = folder + "\\kivo\\kivo.conf";
        if (Exists(machine)) {
            return machine;
        }
    }
    return {};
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
