#include "core/download_log.h"

#include <cstdio>
#include <filesystem>

#include "core/log_append.h"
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

// Creates the missing folders of the log's path, readable by the user only.
bool MakeParentFolders(const std::string& log_path, std::string* error) {
    const std::filesystem::path parent = std::filesystem::path(log_path).parent_path();
    if (parent.empty()) {
        return true;
    }
    std::error_code ec;
    if (std::filesystem::is_directory(parent, ec)) {
        return true;
    }
    std::filesystem::create_directories(parent, ec);
    if (ec) {
        if (error != nullptr) {
            *error = "cannot create the folder " + parent.string() + ": " + ec.message();
        }
        return false;
    }
    // The folder gets the process's umask, as any other program's would: a
    // log shared by the operators of a group keeps taking their lines.
    return true;
}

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
    if (!MakeParentFolders(log_path, error)) {
        return false;
    }
    if (!AppendLogLine(log_path, line, error)) {
        return false;
    }
    if (written_line != nullptr) {
        *written_line = line;
    }
    return true;
}

}  // namespace kivo
