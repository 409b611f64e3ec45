/*
 * Decides before an upload whether the chosen file suits the download kind, by its name, by its
 * size against a font limit, or by its reach into the part of the firmware image that the kind
 * sends. The checks stand alone and keep no state; those that need a size open the file, measure
 * it and close it again on return. For firmware, ImageFitProblem ties the parts together: FileSize
 * measures, CheckImageFit applies the rule and DescribeImageFit puts a refusal into words. Size
 * and offset are compared as byte counts from the start of the file.
 */
#include "core/file_checks.h"

#include "core/download_choices.h"
#include "platform/api.h"
#include "platform/scoped_handle.h"
#include "protocol/image_window.h"

namespace kivo {
namespace {

// What ends a folder's name in a path: Windows takes either slash.
#ifdef _WIN32
constexpr const char* kFolderSeparators = "/\\";
#else
constexpr const char* kFolderSeparators = "/";
#endif

// The ending zero of `set` stops the loop and is not compared, so a zero character in a name
// matches nothing.
bool OneOf(char c, const char* set) {
    for (; *set != '\0'; ++set) {
        if (c == *set) {
            return true;
        }
    }
    return false;
}

// 1572864 -> "1,572,864".
std::string Grouped(std::uint64_t n) {
    std::string digits = std::to_string(n);
    // Working from the right keeps the positions still to come valid, since an insertion moves
    // only the digits after it. For 1572864, i is 7 and then 4: "1572,864", then "1,572,864". At 3
    // or fewer digits in front the loop ends, so no number starts with a comma.
    for (std::size_t i = digits.size(); i > 3; i -= 3) {
        digits.insert(i - 3, ",");
    }
    return digits;
}

// A fixed payload length of 0 marks a kind that sends no window of the image; the image rules are
// skipped for it.
bool HasImageWindow(DownloadKind kind) { return protocol::FixedPayloadLength(kind) != 0; }

}  // namespace

bool PassesExtensionTest(const std::string& path, DownloadKind kind) {
    // The range test relies on the kinds 1 to 5 being numbered in a row from kKindFw1 to
    // kKindTemp.
    if (kind < kKindFw1 || kind > kKindTemp) {
        return true;
    }
    // The file's own name: a folder such as fw-1.2/ or ~/.cache/ says nothing.
    const std::size_t slash = path.find_last_of(kFolderSeparators);
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    const std::size_t dot = name.find_last_of('.');
    // Three characters must follow the dot, or the reads below would run past the name. "FW1.BI"
    // has 6 - 3 - 1 = 2 and fails here.
    if (dot == std::string::npos || name.size() - dot - 1 < 3) {
        return false;
    }
    const char a = name[dot + 1];
    const char b = name[dot + 2];
    const char c = name[dot + 3];
    // The characters are tested one by one, so besides "bin" and "hex" a mixture such as "bex"
    // passes too.
    if (kind == kKindFw1) {
        return OneOf(a, "BbHh") && OneOf(b, "IiEe") && OneOf(c, "NnXx");
    }
    return OneOf(a, "Bb") && OneOf(b, "Ii") && OneOf(c, "Nn");
}

std::uint32_t FontSizeLimit(DownloadKind kind) {
    if (kind == kKindFont) {
        return kFontSizeLimit;
    }
    if (kind == kKindHanja) {
        return kHanjaSizeLimit;
    }
    // CheckFontSize takes 0 as "no limit", not as a limit of no bytes.
    return 0;
}

bool IsEmptyFile(const std::string& path) {
    win::ScopedHandle file(win::CreateFileA(path.c_str(), win::GENERIC_READ, win::FILE_SHARE_READ, nullptr,
                                            win::OPEN_EXISTING, 0, nullptr));
    if (!file.IsValid()) {
        return false;
    }
    win::DWORD high = 0;
    const win::DWORD low = win::GetFileSize(file.Get(), &high);
    // 0xFFFFFFFF is the failure value but also a possible low half of a real size, so the last
    // error decides between them.
    if (low == win::INVALID_FILE_SIZE && win::GetLastError() != win::ERROR_SUCCESS) {
        return false;
    }
    return low == 0 && high == 0;
}

FontSizeCheck CheckFontSize(const std::string& path, DownloadKind kind) {
    const std::uint32_t limit = FontSizeLimit(kind);
    // Kinds without a limit pass before the file is opened, so for them even a missing file gives
    // Ok.
    if (limit == 0) {
        return FontSizeCheck::Ok;
    }
    // Share mode 0 asks for the file alone, unlike the other checks here, which let others read it
    // meanwhile.
    win::ScopedHandle file(win::CreateFileA(path.c_str(), win::GENERIC_READ, 0, nullptr,
                                            win::OPEN_EXISTING, 0, nullptr));
    if (!file.IsValid()) {
        return FontSizeCheck::CannotOpen;
    }
    win::DWORD high = 0;
    const win::DWORD low = win::GetFileSize(file.Get(), &high);
    if (low == win::INVALID_FILE_SIZE && win::GetLastError() != win::ERROR_SUCCESS) {
        return FontSizeCheck::CannotOpen;
    }
    // A file of 4 GiB or more is too big, not its size modulo 4 GiB.
    return high != 0 || low > limit ? FontSizeCheck::TooBig : FontSizeCheck::Ok;
}

ImageFit CheckImageFit(std::uint64_t size, DownloadKind kind, FrameLink link) {
    if (!HasImageWindow(kind)) {
        return ImageFit::Fits;
    }
    // A file of exactly the image's size is still accepted.
    if (size > protocol::kImageSize) {
        return ImageFit::LargerThanImage;
    }
    // Offsets count from 0, so a file as long as the offset ends one byte short of the window.
    // With a window from 1,572,864, that size is refused and 1,572,865 passes.
    if (size <= protocol::ImageWindowOffset(kind, link)) {
        return ImageFit::EndsBeforeWindow;
    }
    return ImageFit::Fits;
}

std::optional<std::uint64_t> FileSize(const std::string& path) {
    win::ScopedHandle file(win::CreateFileA(path.c_str(), win::GENERIC_READ, win::FILE_SHARE_READ, nullptr,
                                            win::OPEN_EXISTING, 0, nullptr));
    if (!file.IsValid()) {
        return std::nullopt;
    }
    win::DWORD high = 0;
    const win::DWORD low = win::GetFileSize(file.Get(), &high);
    if (low == win::INVALID_FILE_SIZE && win::GetLastError() != win::ERROR_SUCCESS) {
        return std::nullopt;
    }
    // The high half is widened before the shift; shifting it as a 32-bit value by 32 would be
    // undefined.
    return (static_cast<std::uint64_t>(high) << 32) | low;
}

// Meant for a kind with a window: with a payload length of 0, `last` would come out one below
// `first`.
std::string DescribeImageFit(const std::string& shownName, std::uint64_t size, DownloadKind kind,
                             FrameLink link) {
    const std::uint32_t first = protocol::ImageWindowOffset(kind, link);
    // The last byte belongs to the window, hence the 1 taken off: 1,572,864 + 196,608 - 1 =
    // 1,769,471.
    const std::uint32_t last = first + protocol::FixedPayloadLength(kind) - 1;
    std::string name = "kind " + std::to_string(kind);
    // A kind missing from the table keeps the plain "kind N"; a listed one becomes, for example,
    // "F/W1 (kind 1)".
    for (const KindChoice& choice : kKindChoices) {
        if (choice.kind == kind) {
            name = std::string(choice.short_name) + " (" + name + ")";
        }
    }
    std::string over;
    // Kind 3 has a different window depending on the link, so the offsets make sense only with the
    // link named.
    if (kind == kKindFw3) {
        over = link == FrameLink::Serial || link == FrameLink::Parallel ? " over a serial or parallel port"
                                                                        : " over USB or the network";
    }
    // The two joins lead into the same sentence: a file that is too large gets its reason first,
    // one that is too short goes straight to the bytes needed.
    const std::string why = CheckImageFit(size, kind, link) == ImageFit::LargerThanImage
                                ? ", larger than the firmware image: "
                                : ", but ";
    return "'" + shownName + "' is " + Grouped(size) + " bytes" + why + name + over + " sends the bytes " +
           Grouped(first) + " to " + Grouped(last) + " of the " + Grouped(protocol::kImageSize) +
           "-byte firmware image, so the file must be longer than " + Grouped(first) +
           " bytes and at most " + Grouped(protocol::kImageSize) + " bytes";
}

std::string ImageFitProblem(const std::string& path, const std::string& shownName, DownloadKind kind,
                            FrameLink link) {
    // Asked first so that a font file is not opened for a rule that does not apply to it.
    if (!HasImageWindow(kind)) {
        return {};
    }
    const std::optional<std::uint64_t> size = FileSize(path);
    if (!size || CheckImageFit(*size, kind, link) == ImageFit::Fits) {
        return {};
    }
    return DescribeImageFit(shownName, *size, kind, link);
}

}  // namespace kivo
