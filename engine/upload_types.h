// The types that the download commands and the upload engine share.
#pragma once

#include <string>

#include "protocol/download_kind.h"

namespace kivo {

// The kinds and links as the printer protocol numbers them.
using protocol::DownloadKind;
using protocol::FrameLink;
using protocol::IsValidKind;
using protocol::kFirstKind;
using protocol::kKindFlash2;
using protocol::kKindFont;
using protocol::kKindFw1;
using protocol::kKindFw2;
using protocol::kKindFw3;
using protocol::kKindFwAll;
using protocol::kKindHanja;
using protocol::kKindTemp;
using protocol::kLastKind;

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

}  // namespace kivo
