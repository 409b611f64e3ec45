// Exit statuses of kivo-cli beyond 0 (success) and an upload's 1 to 4 (its
// result -1 to -4), after sysexits.h.
#pragma once

namespace kivo::cli {

inline constexpr int kExitUsage = 64;      // bad command line
inline constexpr int kExitNoInput = 66;    // input file missing, unreadable or refused
inline constexpr int kExitSoftware = 70;   // the crypto library failed a computation
inline constexpr int kExitOsError = 71;    // the system's sockets cannot be started
inline constexpr int kExitCantCreate = 73; // output cannot be written
inline constexpr int kExitConfig = 78;     // the settings file is malformed or unreadable

}  // namespace kivo::cli
