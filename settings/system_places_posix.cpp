// Linux: the XDG base directories, then /etc; paths begin with '/'.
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

std::string HomeBased(const Environment& env, const char* xdg_var, const char* fallback,
                      const char* rest) {
    if (auto xdg = env(xdg_var); xdg && !xdg->empty() && xdg->front() == '/') {
        return *xdg + rest;
    }
    if (auto home = env("HOME"); home && !home->empty()) {
        return *home + fallback + rest;
    }
    return {};
}

}  // namespace

bool IsAbsoluteSettingsPath(std::string_view path) {
    return !path.empty() && path.front() == '/';
}

bool PortsSectionApplies() {
    return true;
}

std::string FindSettingsFile(const Environment& env) {
    if (auto explicit_path = env("KIVO_CONFIG"); explicit_path && !explicit_path->empty()) {
        return *explicit_path;
    }
    const std::string user = HomeBased(env, "XDG_CONFIG_HOME", "/.config", "/kivo/kivo.conf");
    if (!user.empty() && Exists(user)) {
        return user;
    }
    if (Exists("/etc/kivo/kivo.conf")) {
        return "/etc/kivo/kivo.conf";
    }
    return {};
}

std::string DefaultLogPath(const Environment& env) {
    std::string path = HomeBased(env, "XDG_STATE_HOME", "/.local/state", "/kivo/FW_LOG.TXT");
    return path.empty() ? "/var/tmp/kivo/FW_LOG.TXT" : path;
}

}  // namespace kivo
