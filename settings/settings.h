// The settings file: one INI file read once at start-up by each program and
// handed down as values.
//
//   [ports]
//   COM1 = /dev/ttyS0        ; any of COM1..COM10, LPT1..LPT3
//   [log]
//   path = /var/tmp/kivo/FW_LOG.TXT
//   [service]
//   answer-mask = 12 34 56 78 9A
//
// Found as $KIVO_CONFIG, else $XDG_CONFIG_HOME/kivo/kivo.conf (~/.config when
// unset), else /etc/kivo/kivo.conf. A malformed file is refused with its name,
// the line and what is wrong.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace kivo {

struct Settings {
    std::string source;                        // the file read; empty when there was none
    std::map<std::string, std::string> ports;  // port name -> device path, only those set
    std::string log_path;                      // empty: the default place
    std::optional<std::array<std::uint8_t, 5>> answer_mask;
};

struct SettingsError {
    std::string file;
    int line = 0;  // 0: the file as a whole
    std::string reason;

    // "FILE, line N: REASON" (or "FILE: REASON").
    std::string Message() const;
};

// Reads an environment variable; tests pass their own.
using Environment = std::function<std::optional<std::string>(const char* name)>;
Environment ProcessEnvironment();

// Parses the text of a settings file; `file` names it in errors.
bool ParseSettings(std::string_view text, const std::string& file, Settings& settings,
                   SettingsError& error);

// Reads and parses one file.
bool LoadSettingsFile(const std::string& path, Settings& settings, SettingsError& error);

// The file to read: $KIVO_CONFIG when set (whether or not it exists, so that
// a wrong name is reported), else the first of the user's and the system's
// file that exists, else empty.
std::string FindSettingsFile(const Environment& env);

// Finds and reads the settings; no file at all gives the defaults.
bool LoadSettings(const Environment& env, Settings& settings, SettingsError& error);

// Where the download log goes when the settings do not say:
// $XDG_STATE_HOME/kivo/FW_LOG.TXT, ~/.local/state when unset.
std::string DefaultLogPath(const Environment& env);

}  // namespace kivo
