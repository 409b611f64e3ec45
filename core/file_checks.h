// The download commands' tests of the chosen file, shared by the window and
// kivo-cli: the name test of the firmware kinds 1 to 5, the size limits of
// the font kinds 6 and 8, and whether a firmware file reaches its kind's
// window of the image.
#pragma once

#include <cstdint>
#include <optional>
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

// ---- Firmware files and the image ---------------------------------------------
// A firmware kind (1 to 5 and 7) sends a fixed window of the image, the
// file's first 2 MiB (protocol/image_window.h); the part of the window past
// the file's end goes out as zeros. A file that ends at or before the window
// begins would send nothing but zeros, and a file larger than the image
// would lose its tail without a word: both are refused before anything is
// sent. A file that ends inside the window keeps the zeros after its end.
enum class ImageFit {
    Fits,              // reaches into the window, at most the image's size (or a font kind)
    EndsBeforeWindow,  // nothing of the file lies in the kind's window
    LargerThanImage,   // more bytes than the image has
};

// The rule alone, for a file of `size` bytes sent as `kind` on `link` (kind
// 3's window depends on the link).
ImageFit CheckImageFit(std::uint64_t size, DownloadKind kind, FrameLink link);

// The file's size, or nothing when it cannot be opened or measured (the
// other checks and the upload report that).
std::optional<std::uint64_t> FileSize(const std::string& path);

// Why the file cannot be sent as `kind` on `link`, naming it as `shownName`,
// its size and what the kind needs; empty when it fits or cannot be
// measured. For example: "'FW1.BIN' is 65,536 bytes, but F/W1 (kind 1) sends
// the bytes 1,572,864 to 1,769,471 of the 2,097,152-byte firmware image: the
// file must be longer than 1,572,864 bytes and at most 2,097,152 bytes".
std::string ImageFitProblem(const std::string& path, const std::string& shownName, DownloadKind kind,
                            FrameLink link);

// The same words for a size already known (`fit` is not Fits).
std::string DescribeImageFit(const std::string& shownName, std::uint64_t size, DownloadKind kind,
                             FrameLink link);

}  // namespace kivo
