#include "core/download_log.h"

#include <cstdio>
#include <filesystem>
#include <string_view>

#include "core/safe_file.h"
#include "platform/api.h"

namespace kivo {
namespace {

std::string EscapeControls(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        const auto u = static_cast<unsigned char>(c);
        if (u < 0x20 || u == 0x7F) {
            char escaped[5];
            std::snprintf(escaped, sizeof escaped, "\\x%02X", u);
            out += escaped;
        } else {
            out += c;
        }
    }
    return out;
}

// The log's folder is made for its user alone to write, and its group to
// read; the log itself for the group to write too where the umask lets it
// (002: operators sharing a group's log). An administrator who wants the
// operators of a group to share one folder makes it group-writable (and
// owned by root), which stays allowed. Others get nothing.
constexpr unsigned kLogFolderMode = 0750;
constexpr unsigned kLogFileMode = 0660;

}  // namespace

std::string FormatDownloadLogLine(const std::string& file_path, DownloadKind kind,
                                  const win::SYSTEMTIME& time) {
    std::string line = EscapeControls(file_path);
    if (kind >= kKindFw1 && kind <= kKindTemp) {
        line += ' ';
        line += static_cast<char>('0' + kind);
        line += "/5";
    }
    char stamp[128] = {};
    std::snprintf(stamp, sizeof stamp, " %d-%d-%d %d:%d:%d ", time.wYear, time.wMonth, time.wDay,
                  time.wHour, time.wMinute, time.wSecond);
    line += stamp;
    line += "\r\n";
    return line;
}

bool AppendDownloadLog(const std::string& log_path, const std::string& file_path,
                       DownloadKind kind, std::string* error, std::string* written_line) {
    win::SYSTEMTIME now{};
    win::GetLocalTime(&now);
    const std::string line = FormatDownloadLogLine(file_path, kind, now);
    if (log_path.empty()) {
        if (error != nullptr) {
            *error = "there is no place for the download log: no [log] path in the settings, and "
                     "neither $XDG_STATE_HOME nor $HOME nor the user's home folder is known; "
                     "give the log's path in the settings' [log] section";
        }
        return false;
    }
    const std::filesystem::path path(log_path);
    std::string folder = path.parent_path().string();
    if (folder.empty()) {
        folder = ".";
    }
    files::SafeFolder place;
    if (!place.Open(folder, kLogFolderMode, "the download log", error) ||
        !place.Append(path.filename().string(), line, kLogFileMode, error)) {
        return false;
    }
    if (written_line != nullptr) {
        *written_line = line;
    }
    return true;
}

}  // namespace kivo
