/*
 * Writes and parses the three frame header layouts. The writer chooses a layout by kind, the
 * reader by the first byte, and both code the length through one pair of helpers, so the two
 * directions agree. Neither is told the buffer's size, so the caller must provide the whole
 * header's length.
 */
#include "protocol/frame_header.h"

#include <cstring>

namespace kivo::protocol {
namespace {

constexpr std::uint8_t kFirmwareTypeBase = 0x10;

// Bits above the low 24 are dropped: 0x1000000 would be written as zero.
void WriteLength(std::uint8_t* out, std::uint32_t length) {
    out[0] = static_cast<std::uint8_t>((length >> 16) & 0xFF);
    out[1] = static_cast<std::uint8_t>((length >> 8) & 0xFF);
    out[2] = static_cast<std::uint8_t>(length & 0xFF);
}

std::uint32_t ReadLength(const std::uint8_t* in) {
    return (std::uint32_t{in[0]} << 16) | (std::uint32_t{in[1]} << 8) | in[2];
}

}  // namespace

std::size_t FrameHeaderLength(DownloadKind kind) {
    if (!IsValidKind(kind)) {
        return 0;
    }
    return kind == kKindTemp ? kTempHeaderLength : kShortHeaderLength;
}

void WriteFrameHeader(std::uint8_t* out, DownloadKind kind, std::uint32_t length) {
    if (kind >= kKindFw1 && kind <= kKindFwAll) {
        std::memcpy(out, kFirmwareHeaderLead.data(), kFirmwareHeaderLead.size());
        out[2] = static_cast<std::uint8_t>(kFirmwareTypeBase + kind);
        WriteLength(out + 3, length);
    } else if (kind == kKindTemp) {
        std::memcpy(out, kTempHeaderLead.data(), kTempHeaderLead.size());
        std::memcpy(out + 2, kTempHeaderText.data(), kTempHeaderText.size());
        // The text starts at 2 and takes 13 bytes, so the length sits at 15 to 17.
        WriteLength(out + 15, length);
    } else {
        // An invalid kind would also land here and be given type 3, hence the precondition of a
        // valid kind.
        std::memcpy(out, kFontHeaderLead.data(), kFontHeaderLead.size());
        WriteLength(out + 2, length);
        out[5] = kind == kKindFont ? 0x01 : kind == kKindFlash2 ? 0x02 : 0x03;
    }
}

FrameHeader ReadFrameHeader(const std::uint8_t* h) {
    FrameHeader header;
    if (h[0] == kFirmwareHeaderLead[0]) {
        // The length is filled in even when the kind comes out as 0, so check kind first.
        header.length = ReadLength(h + 3);
        header.kind = h[2] >= kFirmwareTypeBase + kKindFw1 && h[2] <= kFirmwareTypeBase + kKindFwAll
                          ? h[2] - kFirmwareTypeBase
                          : 0;
    } else if (h[0] == kTempHeaderLead[0]) {
        header.length = ReadLength(h + 15);
        header.kind = std::memcmp(h + 2, kTempHeaderText.data(), kTempHeaderText.size()) == 0
                          ? kKindTemp
                          : 0;
    } else {
        header.length = ReadLength(h + 2);
        // Undoes the writer's numbering: type 3 gives 3 + 6 - 1 = 8.
        header.kind = h[5] >= 1 && h[5] <= 3 ? h[5] + kKindFont - 1 : 0;
    }
    return header;
}

}  // namespace kivo::protocol
