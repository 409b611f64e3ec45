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

// Why the last upload failed, as CFWUploadCtrl::GetLastFailure tells it: a
// finer reason beside the UploadResult, which stays as it is. 0 after a
// success; each failed upload sets exactly one.
using UploadFailure = int;
inline constexpr UploadFailure kFailNone = 0;
inline constexpr UploadFailure kFailPortOpen = 1;           // the link did not open (-1)
inline constexpr UploadFailure kFailSettingsRefused = 2;    // the serial port refused its settings (-2)
inline constexpr UploadFailure kFailConnectionRefused = 3;  // network: nothing listens at port 9100
inline constexpr UploadFailure kFailUnreachable = 4;        // network: no route to the address
inline constexpr UploadFailure kFailNoConnection = 5;       // network: the connection never came up
inline constexpr UploadFailure kFailProbeNotSent = 6;       // the probe could not be written
inline constexpr UploadFailure kFailProbeUnanswered = 7;    // no (or no printer's) reply to the probe
inline constexpr UploadFailure kFailNoAnswerMask = 8;       // no answer mask: no handshake possible
inline constexpr UploadFailure kFailChallengeUnanswered = 9;  // the probe answered, the challenge not
inline constexpr UploadFailure kFailChallengeWrong = 10;    // an answer, but not the mask's answer
inline constexpr UploadFailure kFailFrameNotBuilt = 11;     // the file could not be read into a frame
inline constexpr UploadFailure kFailTransfer = 12;          // writing the frame failed
inline constexpr UploadFailure kFailFrameRefused = 13;      // serial: the printer answered the frame "bad"
inline constexpr UploadFailure kFailFrameNotTaken = 14;     // network: bytes never acknowledged, or reset
inline constexpr UploadFailure kLastFailure = kFailFrameNotTaken;

// The link an upload to this port name takes: "COM..." serial, "LPT..."
// parallel, "USB..." USB (the first three characters, exactly and
// case-sensitively), anything else a printer's network address.
FrameLink LinkOfPortName(const std::string& portName);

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
