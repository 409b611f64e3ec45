// The header in front of every download frame: it names the kind and says how
// long the payload behind it is, in 24 bits, high byte first. Three layouts:
//   GS ~ type L2 L1 L0                    firmware kinds 1 to 4, type 0x10 + kind
//   ESC # "F/W DOWNLOAD#" L2 L1 L0        kind 5
//   FS ~ L2 L1 L0 type                    kinds 6 to 8, type 1 to 3
// Behind the payload comes one checksum byte (protocol/checksum.h).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "protocol/download_kind.h"

namespace kivo::protocol {

// The two bytes each layout begins with.
inline constexpr std::array<std::uint8_t, 2> kFirmwareHeaderLead = {0x1D, 0x7E};  // GS ~
inline constexpr std::array<std::uint8_t, 2> kTempHeaderLead = {0x1B, 0x23};      // ESC #
inline constexpr std::array<std::uint8_t, 2> kFontHeaderLead = {0x1C, 0x7E};      // FS ~

inline constexpr std::array<std::uint8_t, 13> kTempHeaderText = {
    'F', '/', 'W', ' ', 'D', 'O', 'W', 'N', 'L', 'O', 'A', 'D', '#'};

inline constexpr std::size_t kShortHeaderLength = 6;  // GS ~ and FS ~
inline constexpr std::size_t kTempHeaderLength =
    kTempHeaderLead.size() + kTempHeaderText.size() + 3;  // 18

// What 24 length bits can say.
inline constexpr std::uint32_t kMaxPayloadLength = 0xFFFFFF;

// Header length of a kind: 18 for kind 5 (ESC header), 6 for the others;
// 0 for a kind outside 1..8.
std::size_t FrameHeaderLength(DownloadKind kind);

// Writes the header of a valid `kind` with a payload of `length` bytes
// (at most kMaxPayloadLength) to `out`, FrameHeaderLength(kind) bytes.
void WriteFrameHeader(std::uint8_t* out, DownloadKind kind, std::uint32_t length);

struct FrameHeader {
    DownloadKind kind = 0;     // 1..8, 0 when the header names none
    std::uint32_t length = 0;  // payload length
};

// Reads a whole header that begins with one of the three leads: a GS header
// is told by its first byte, an ESC header too, any other is taken as FS.
FrameHeader ReadFrameHeader(const std::uint8_t* header);

}  // namespace kivo::protocol
