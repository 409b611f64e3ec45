// Where a firmware kind's payload comes from: a window of fixed length at a
// fixed place in the image, the first 2 MiB of the file. A font kind's payload
// is its whole file instead.
#pragma once

#include <cstdint>

#include "protocol/download_kind.h"

namespace kivo::protocol {

inline constexpr std::uint32_t kImageSize = 0x200000;  // 2,097,152

// Payload length of the kinds with a fixed window (1 to 5 and 7); 0 for the
// font kinds 6 and 8, whose payload is the whole file, and for invalid kinds.
std::uint32_t FixedPayloadLength(DownloadKind kind);

// Offset of the kind's window in the image (kinds 1 to 5 and 7); kind 3 has
// one window for the serial and parallel links and another, ending exactly at
// 2 MiB, for USB and the network.
std::uint32_t ImageWindowOffset(DownloadKind kind, FrameLink link);

}  // namespace kivo::protocol
