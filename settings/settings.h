// The settings file: one INI file read once at start-up by each program and
// handed down as values.
//
//   [ports]
//   COM1 = /dev/ttyS0        ; any of COM1..COM10, LPT1..LPT3
//   [log]
//   path = /var/tmp/kivo/FW_LOG.TXT
//   [service]
//   answer-mask = 12 34 56 78 9A
//   access-code-mask = 0x01234567            ; the four access-code keys come
//   access-code-salt = 00112233445566778899aabbccddeeff   ; together or not at all
//   access-code-rounds = 100000
//   access-codes = <64 hex digits>, <64 hex digits>, ...  ; exactly 100
//
// Found as $KIVO_CONFIG, else $XDG_CONFIG_HOME/kivo/kivo.conf (~/.config when
// unset), else /etc/kivo/kivo.conf (a program running as root or set-id:
// $KIVO_CONFIG or /etc/kivo/kivo.conf, owned by root); on Windows %KIVO_CONFIG%, else
// %APPDATA%\kivo\kivo.conf, else %ProgramData%\kivo\kivo.conf, where [ports]
// is read past with a warning (COMn and LPTn are the system's own) and paths
// begin with a drive or a server. A malformed file is refused with its name,
// the line and what is wrong.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kivo {

// ---- Service access codes --------------------------------------------------
// The stored access codes are kept only as PBKDF2-HMAC-SHA256 digests of
// their text, with one salt and one round count for all of them.
inline constexpr std::size_t kAccessCodeCount = 100;
inline constexpr std::size_t kAccessCodeDigestSize = 32;
inline constexpr std::size_t kMinAccessCodeSaltSize = 16;  // bytes
inline constexpr std::size_t kMaxAccessCodeSaltSize = 64;
inline constexpr std::uint32_t kMinAccessCodeRounds = 1000;
inline constexpr std::uint32_t kMaxAccessCodeRounds = 10000000;

using AccessCodeDigest = std::array<std::uint8_t, kAccessCodeDigestSize>;

struct AccessCodeSettings {
    std::uint32_t mask = 0;                // access-code-mask
    std::vector<std::uint8_t> salt;        // access-code-salt
    std::uint32_t rounds = 0;              // access-code-rounds
    std::vector<AccessCodeDigest> digests; // access-codes: kAccessCodeCount, all distinct
};

// answer-mask: five bytes as two hex digits each, separated by white space
// ("12 34 56 78 9A"); kAnswerMaskFormat says so when it is not.
bool ParseAnswerMask(std::string_view text, std::array<std::uint8_t, 5>& mask);
inline constexpr const char* kAnswerMaskFormat = "five bytes in hex, such as 01 23 45 67 89";

// access-code-mask: "0x" (or "0X") and 1 to 8 hex digits, or decimal digits
// for 0 to 4294967295.
bool ParseAccessCodeMask(std::string_view text, std::uint32_t& mask);

// access-code-salt: 16 to 64 bytes written as 32 to 128 hex digits in one run,
// without spaces.
bool ParseAccessCodeSalt(std::string_view text, std::vector<std::uint8_t>& salt);

// access-code-rounds: decimal digits for 1000 to 10000000.
bool ParseAccessCodeRounds(std::string_view text, std::uint32_t& rounds);

// ---- The settings file -----------------------------------------------------
struct SettingsError {
    std::string file;
    int line = 0;  // 0: the file as a whole
    std::string reason;

    // "FILE, line N: REASON" (or "FILE: REASON").
    std::string Message() const;
};

struct Settings {
    std::string source;                        // the file read; empty when there was none
    std::map<std::string, std::string> ports;  // port name -> device path, only those set
    std::string log_path;                      // empty: the default place
    std::optional<std::array<std::uint8_t, 5>> answer_mask;
    std::optional<AccessCodeSettings> access_codes;  // none: no code opens the downloads
    std::vector<SettingsError> warnings;       // what was read past, for the programs to show
};

// Reads an environment variable; tests pass their own.
using Environment = std::function<std::optional<std::string>(const char* name)>;
Environment ProcessEnvironment();

// Who a program runs as, as far as where its settings may come from goes.
struct ProcessIds {
    std::uint32_t real_user = 0;
    std::uint32_t effective_user = 0;
    std::uint32_t real_group = 0;
    std::uint32_t effective_group = 0;
};

// A privileged run: as root (effective user 0), or set-user-id or
// set-group-id (an effective id that is not the real one). What such a run
// opens and writes must not be steered by a user's own files or by an
// environment the user left behind (sudo -E, su -m): it reads only
// $KIVO_CONFIG or the system's file, and only one that belongs to root and
// that no group or other user may write.
bool IsPrivileged(const ProcessIds& ids);

// Whether this process runs privileged. On Windows never, so far: an
// elevated process looks for its settings as any other.
bool ProcessIsPrivileged();

// Parses the text of a settings file; `file` names it in errors.
bool ParseSettings(std::string_view text, const std::string& file, Settings& settings,
                   SettingsError& error);

// Reads and parses one file.
bool LoadSettingsFile(const std::string& path, Settings& settings, SettingsError& error);

// The file to read: $KIVO_CONFIG when set (whether or not it exists, so that
// a wrong name is reported), else the first of the user's and the system's
// file that exists, else empty. A privileged run skips the user's file.
std::string FindSettingsFile(const Environment& env, bool privileged);

// Finds and reads the settings; no file at all gives the defaults. For a
// privileged run the file must belong to root and be writable by no group
// or other user (else it is refused, with its owner and mode); a user's
// file that an unprivileged run would have read is named in a warning.
bool LoadSettings(const Environment& env, bool privileged, Settings& settings, SettingsError& error);

// Where the download log goes when the settings do not say: for root
// /var/log/kivo/FW_LOG.TXT; else $XDG_STATE_HOME/kivo/FW_LOG.TXT,
// ~/.local/state when unset ($HOME, else the home folder of the password
// database), empty when no home is known; on Windows
// %LOCALAPPDATA%\kivo\FW_LOG.TXT (%TEMP% when unset).
std::string DefaultLogPath(const Environment& env);

}  // namespace kivo
