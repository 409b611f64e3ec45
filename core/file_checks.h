// The download commands' tests of the chosen file, shared by the window and
// kivo-cli: the name test of the firmware kinds 1 to 5 and the size limits of
// the font kinds 6 and 8.
#pragma once

#include <cstdint>
#include <string>

#include "engine/upload_types.h"

namespace kivo {

// Largest font files the printer's flash takes.
inline constexpr std::uint32_t kFontSizeLimit = 983040;   // kind 6, 960 KiB
inline constexpr std::uint32_t kHanjaSizeLimit = 458752;  // kind 8, 448 KiB

// Kinds 1 to 5: the three characters after the last '.' of the file's name
// (not of its folders) are B/H, I/E, N/X for kind 1 and B, I, N for the
// others, in any case; characters after the third are not looked at. Other
// kinds have no name test and pass.
bool PassesExtensionTest(const std::string& path, DownloadKind kind);

enum class FontSizeCheck {
    Ok,          // within the kind's limit (or the kind has none)
    TooBig,      // larger than the limit
    CannotOpen,  // the file could not be opened or measured
};

// Kinds 6 and 8: opens the file (existing, shared with nobody) and measures
// it. A size equal to the limit passes.
FontSizeCheck CheckFontSize(const std::string& path, DownloadKind kind);

// Whether the file opens and holds no byte at all. Such a file would put a
// window of zeros (or an empty font) into the printer's flash, so every kind
// refuses it. A file that cannot be opened is not "empty": the other checks
// and the upload report it.
bool IsEmptyFile(const std::string& path);

// The limit of a kind, or 0 for kinds without one.
std::uint32_t FontSizeLimit(DownloadKind kind);

}  // namespace kivo
