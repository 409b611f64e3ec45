// What a frame carries, as the printer numbers it, and the link it travels on.
#pragma once

namespace kivo::protocol {

// What is downloaded, 1 to 8, fixed by the button that was pressed.
using DownloadKind = int;
inline constexpr DownloadKind kKindFw1 = 1;       // "F/W1 Download"
inline constexpr DownloadKind kKindFw2 = 2;       // "F/W2 Download"
inline constexpr DownloadKind kKindFw3 = 3;       // "F/W3 Download(b)"
inline constexpr DownloadKind kKindFwAll = 4;     // "F/W ALL Download"
inline constexpr DownloadKind kKindTemp = 5;      // "TEMP Download(b)"
inline constexpr DownloadKind kKindFont = 6;      // "FONT Download(8M)"
inline constexpr DownloadKind kKindFlash2 = 7;    // "Flash Download(#2)"
inline constexpr DownloadKind kKindHanja = 8;     // "KOREAN HANJA"
inline constexpr DownloadKind kFirstKind = 1;
inline constexpr DownloadKind kLastKind = 8;

inline constexpr bool IsValidKind(DownloadKind kind) {
    return kind >= kFirstKind && kind <= kLastKind;
}

// The kinds whose payload is a whole file rather than a window of the image.
inline constexpr bool IsFontKind(DownloadKind kind) {
    return kind == kKindFont || kind == kKindHanja;
}

// The link a frame travels on: it decides kind 3's window, the size of the
// blocks it is written in, and whether the printer answers it.
enum class FrameLink { Serial, Parallel, Usb, Network };

}  // namespace kivo::protocol
