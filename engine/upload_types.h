// The types that the download commands and the upload engine share.
#pragma once

#include <string>

namespace kivo {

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

// Result of one upload.
using UploadResult = int;
inline constexpr UploadResult kUploadOk = 0;               // frame written (and acknowledged)
inline constexpr UploadResult kUploadOpenFailed = -1;      // the link failed to open
inline constexpr UploadResult kUploadSettingsRefused = -2; // serial port refused its settings
inline constexpr UploadResult kUploadProbeFailed = -3;     // probe (or handshake) failed
inline constexpr UploadResult kUploadTransferFailed = -4;  // transfer (or parallel handshake) failed

// What a download command hands to the upload controller, in this order.
struct UploadRequest {
    std::string pszPortName;  // "COM1".."COM10", "LPT1".."LPT3", "USB", or a dotted IPv4 address
    int nBaudCode = 0;        // serial speed code 3..10
    int nDataBits = 8;
    int nParity = 0;          // 0 none, 1 even, 2 odd
    int nStopBits = 1;
    int nFlowControl = 1;
    std::string pszFilePath;  // the image or font file
    DownloadKind nKind = 0;
};

// The link a frame is built for: it decides kind 3's window.
enum class FrameLink { Serial, Parallel, Usb, Network };

}  // namespace kivo
