// What differs between the systems in reading the settings: where the files
// are (FindSettingsFile and DefaultLogPath, settings.h), what an absolute path
// looks like, and whether [ports] means anything. One file per system:
// system_places_posix.cpp, system_places_windows.cpp.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "settings/settings.h"

namespace kivo {

// Whether a path value of the settings names its place without depending on
// the folder a program happens to start in.
bool IsAbsoluteSettingsPath(std::string_view path);

// Whether [ports] maps the port names to devices here. Where it does not
// (Windows, whose COM and LPT ports are the system's own names), the section
// is read past with a warning.
bool PortsSectionApplies();

// The places FindSettingsFile looks at, in its order, for people: the
// variable first ("$KIVO_CONFIG (not set)" or "$KIVO_CONFIG=/x/kivo.conf"),
// then the user's and the system's file as they stand in `env`; for a
// privileged run the system's file only, saying that no user's file is read.
std::vector<std::string> SettingsPlaces(const Environment& env, bool privileged);

// Why a privileged run did not read the user's settings file that an
// unprivileged one would have read (the file is named before it).
std::string SkippedUserSettingsText();

// Why a privileged run must not use the settings file open as `file`: who
// owns it and who may write it ("it belongs to user nobody (nobody:nogroup,
// mode 0644)..."); empty when it belongs to root and no one else may write it.
std::string PrivilegedUseRefusal(std::FILE* file);

// The example settings file the programs are installed with.
std::string ExampleSettingsPath(const Environment& env);

// The same places and example as any user's environment has them, for the
// programs' --help (and the manual pages made from it).
const char* SettingsPlacesInGeneral();
const char* ExampleSettingsInGeneral();

// What the system says about a file it refused to open for reading with
// `error` (an errno value): its reason, and where it is a matter of
// permissions, who may read the file ("permission denied: the file is
// root:root, mode 0600, readable only by the user root").
std::string ReadRefusalText(const std::string& path, int error);

// The warning for an ignored [ports] section.
inline constexpr const char* kPortsSectionIgnored =
    "[ports] is ignored on Windows: COM1..COM10 and LPT1..LPT3 are the system's own ports";

}  // namespace kivo
