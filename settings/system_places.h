// What differs between the systems in reading the settings: where the files
// are (FindSettingsFile and DefaultLogPath, settings.h), what an absolute path
// looks like, and whether [ports] means anything. One file per system:
// system_places_posix.cpp, system_places_windows.cpp.
#pragma once

#include <string_view>

namespace kivo {

// Whether a path value of the settings names its place without depending on
// the folder a program happens to start in.
bool IsAbsoluteSettingsPath(std::string_view path);

// Whether [ports] maps the port names to devices here. Where it does not
// (Windows, whose COM and LPT ports are the system's own names), the section
// is read past with a warning.
bool PortsSectionApplies();

// The warning for an ignored [ports] section.
inline constexpr const char* kPortsSectionIgnored =
    "[ports] is ignored on Windows: COM1..COM10 and LPT1..LPT3 are the system's own ports";

}  // namespace kivo
