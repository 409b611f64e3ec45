/*
 * Two lookup tables, by kind, that together give the start and length of a payload's window in the
 * image.
 */
#include "protocol/image_window.h"

namespace kivo::protocol {

std::uint32_t FixedPayloadLength(DownloadKind kind) {
    switch (kind) {
    case kKindFw1: return 0x30000;
    case kKindFw2: return 0x40000;
    case kKindFw3: return 0x8000;
    case kKindFwAll:
    case kKindTemp: return 0x70000;
    case kKindFlash2: return 0x100000;
    default: return 0;
    }
}

std::uint32_t ImageWindowOffset(DownloadKind kind, FrameLink link) {
    switch (kind) {
    case kKindFw1:
    case kKindFwAll:
    case kKindTemp: return 0x180000;
    // Begins where kind 1 ends, 0x180000 + 0x30000; kinds 4 and 5 span both windows.
    case kKindFw2: return 0x1B0000;
    case kKindFw3:
        // The first window ends at 0x1F8000, where the second begins.
        return (link == FrameLink::Serial || link == FrameLink::Parallel) ? 0x1F0000 : 0x1F8000;
    case kKindFlash2: return 0x100000;
    default: return 0;
    }
}

}  // namespace kivo::protocol
