// Linux: the XDG base directories, then /etc; paths begin with '/'.
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "settings/settings.h"
#include "settings/system_places.h"

namespace kivo {
namespace {

// The error_code overload reports failure through ec instead of throwing. A path that cannot be
// looked at counts as absent, so the search moves on to the next place.
bool Exists(const std::string& path) {
    std::error_code ec;
    return std::filesystem::exists(path, ec);
}

// Joins a base folder and `rest`, which must begin with a slash. With XDG_CONFIG_HOME=/home/u/cfg
// the settings are /home/u/cfg/kivo/kivo.conf; with it unset, empty or relative and HOME=/home/u
// they are /home/u/.config/kivo/kivo.conf. An empty result means that neither variable gave a
// base.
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

// The search, the listing and the messages share this path, but SettingsPlacesInGeneral spells it
// out again, so a change has to be made in both.
constexpr const char* kSystemSettingsFile = "/etc/kivo/kivo.conf";
constexpr const char* kPrivilegedRun = "a program running as root (or set-user-id or set-group-id)";

std::string UserSettingsFile(const Environment& env) {
    return HomeBased(env, "XDG_CONFIG_HOME", "/.config", "/kivo/kivo.conf");
}

// The name of a user or group id, or its number where the system has none.
std::string UserName(uid_t uid) {
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd* found = nullptr;
    // A return of 0 with `found` still null means that the id has no entry, so both tests are
    // needed. The entry's strings lie in `buffer`; the name is copied into the result before the
    // buffer goes.
    if (getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr) {
        return found->pw_name;
    }
    return std::to_string(uid);
}

std::string GroupName(gid_t gid) {
    std::vector<char> buffer(16384);
    group entry{};
    group* found = nullptr;
    if (getgrgid_r(gid, &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr) {
        return found->gr_name;
    }
    return std::to_string(gid);
}

// "readable only by the user root and the group kivo", by the mode's read bits.
std::string Readers(mode_t mode, const std::string& owner, const std::string& group) {
    const bool by_owner = (mode & S_IRUSR) != 0;
    const bool by_group = (mode & S_IRGRP) != 0;
    // The read bit for others settles the answer first: 0644 gives every user, 0640 the owner and
    // the group, 0600 the owner alone.
    if ((mode & S_IROTH) != 0) return "readable by every user";
    if (by_owner && by_group) return "readable only by the user " + owner + " and the group " + group;
    if (by_owner) return "readable only by the user " + owner;
    if (by_group) return "readable only by the group " + group;
    return "readable by no user but the administrator";
}

}  // namespace

bool IsAbsoluteSettingsPath(std::string_view path) {
    // The empty test has to come first, since front() on an empty view is undefined. No "~" is
    // expanded: "~/x" counts as not absolute.
    return !path.empty() && path.front() == '/';
}

bool PortsSectionApplies() {
    return true;
}

bool ProcessIsPrivileged() {
    // The ids are matched to the fields of ProcessIds by position: real before effective, user
    // before group.
    return IsPrivileged(ProcessIds{::getuid(), ::geteuid(), ::getgid(), ::getegid()});
}

std::string FindSettingsFile(const Environment& env, bool privileged) {
    // A variable that is set but empty counts as not set.
    if (auto explicit_path = env("KIVO_CONFIG"); explicit_path && !explicit_path->empty()) {
        return *explicit_path;
    }
    // HOME and XDG_CONFIG_HOME may be a user's, handed on by sudo -E or su -m.
    const std::string user = privileged ? std::string() : UserSettingsFile(env);
    // `user` is empty both for a privileged run and when no home is known; either way only the
    // system's file is left.
    if (!user.empty() && Exists(user)) {
        return user;
    }
    if (Exists(kSystemSettingsFile)) {
        return kSystemSettingsFile;
    }
    return {};
}

// Lists the places without looking whether the files exist. The order has to follow
// FindSettingsFile, or people are told of a search that does not happen.
std::vector<std::string> SettingsPlaces(const Environment& env, bool privileged) {
    std::vector<std::string> places;
    const auto explicit_path = env("KIVO_CONFIG");
    places.push_back(explicit_path && !explicit_path->empty() ? "$KIVO_CONFIG=" + *explicit_path
                                                              : "$KIVO_CONFIG (not set)");
    if (privileged) {
        places.push_back(std::string(kSystemSettingsFile) + " (" + kPrivilegedRun +
                         " reads no user's settings file)");
        return places;
    }
    const std::string user = UserSettingsFile(env);
    places.push_back(user.empty() ? "$XDG_CONFIG_HOME/kivo/kivo.conf (neither it nor $HOME is set)" : user);
    places.push_back(kSystemSettingsFile);
    return places;
}

std::string SkippedUserSettingsText() {
    return std::string("not read: ") + kPrivilegedRun + " reads only $KIVO_CONFIG or " + kSystemSettingsFile;
}

std::string PrivilegedUseRefusal(std::FILE* file) {
    struct stat st{};
    // The open stream is examined, not a path, so the answer holds for the very file being read
    // even if its name has since been given to another.
    if (::fstat(::fileno(file), &st) != 0) {
        return "cannot be checked for " + std::string(kPrivilegedRun) + ": " +
               std::generic_category().message(errno);
    }
    std::string faults;
    // Faults add up, so one message names them all: a file of user 1000 with mode 0666 is reported
    // for its owner, its group and every user.
    if (st.st_uid != 0) faults = "it belongs to user " + UserName(st.st_uid);
    if ((st.st_mode & S_IWGRP) != 0) {
        faults += (faults.empty() ? "" : ", and ") + std::string("its group may write it");
    }
    if ((st.st_mode & S_IWOTH) != 0) {
        faults += (faults.empty() ? "" : ", and ") + std::string("every user may write it");
    }
    if (faults.empty()) return {};
    char mode[8];
    // The mask drops the file type and keeps the permission, set-id and sticky bits: 0100644
    // becomes "0644". Four octal digits at most and the final null fit the buffer.
    std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(st.st_mode & 07777));
    return "is not used by " + std::string(kPrivilegedRun) + ": " + faults + " (" + UserName(st.st_uid) +
           ":" + GroupName(st.st_gid) + ", mode " + mode +
           "); such a run takes its settings only from a file that belongs to root and that no group "
           "or other user may write";
}

std::string ExampleSettingsPath(const Environment& /*env*/) {
    return "/etc/kivo/kivo.conf.example";
}

const char* SettingsPlacesInGeneral() {
    return "$KIVO_CONFIG, else $XDG_CONFIG_HOME/kivo/kivo.conf (~/.config/kivo/kivo.conf when unset), "
           "else /etc/kivo/kivo.conf (as root, or set-user-id or set-group-id: only $KIVO_CONFIG or "
           "/etc/kivo/kivo.conf, and only a file that belongs to root and that no group or other "
           "user may write)";
}

const char* ExampleSettingsInGeneral() { return "/etc/kivo/kivo.conf.example"; }

std::string ReadRefusalText(const std::string& path, int error) {
    std::string reason = std::generic_category().message(error);
    // The reason is continued within a sentence, so "Permission denied" becomes "permission
    // denied".
    if (!reason.empty() && reason.front() >= 'A' && reason.front() <= 'Z') {
        reason.front() = static_cast<char>(reason.front() - 'A' + 'a');
    }
    // Only for EACCES do owner and mode explain the refusal; any other error is told by its reason
    // alone.
    if (error != EACCES) return reason;
    struct stat st{};
    // stat needs no read permission on the file itself, only the right to pass through the folders
    // above it.
    if (::stat(path.c_str(), &st) != 0) {
        // The file itself cannot be looked at: a folder on the way is closed.
        return reason + ": a folder on the way to it may not be entered by user " + UserName(::geteuid());
    }
    const std::string owner = UserName(st.st_uid);
    const std::string group = GroupName(st.st_gid);
    char mode[8];
    std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(st.st_mode & 07777));
    // The effective user is named because file access is checked against that id, not the real
    // one.
    return reason + ": " + Readers(st.st_mode, owner, group) + " (" + owner + ":" + group + ", mode " +
           mode + "), not by user " + UserName(::geteuid());
}

// Root's log is the system's (/var/log/kivo); a user's is in their own state
// folder, from the environment or else from the password database. Never a
// folder that any user could make first (/tmp, /var/tmp): with no home at
// all the path is empty, and the log refuses to write.
std::string DefaultLogPath(const Environment& env) {
    // Decided by the effective id before the environment is read, so a HOME kept from another user
    // does not move root's log.
    if (::geteuid() == 0) {
        return "/var/log/kivo/FW_LOG.TXT";
    }
    std::string path = HomeBased(env, "XDG_STATE_HOME", "/.local/state", "/kivo/FW_LOG.TXT");
    if (!path.empty()) {
        return path;
    }
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd* found = nullptr;
    // Reached only when neither XDG_STATE_HOME nor HOME gave a base. The home folder in the
    // database must itself be absolute; otherwise the path stays empty.
    if (getpwuid_r(::geteuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr &&
        found->pw_dir != nullptr && found->pw_dir[0] == '/') {
        return std::string(found->pw_dir) + "/.local/state/kivo/FW_LOG.TXT";
    }
    return {};
}

}  // namespace kivo
