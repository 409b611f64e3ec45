// The probe: before anything else the tool asks the printer for its model id,
// and only a printer that answers the way a present one does is talked to on.
#pragma once

#include <array>
#include <cstdint>

namespace kivo::protocol {

// ESC = 1 (select the printer), GS I 1 (transmit the model id).
inline constexpr std::array<std::uint8_t, 6> kProbeRequest = {0x1B, 0x3D, 0x01, 0x1D, 0x49, 0x01};

// The most of a model id the tool reads; a printer's is shorter.
inline constexpr int kProbeReplyCapacity = 50;

// A present printer's model id ends with a space.
inline constexpr std::uint8_t kProbeReplyEnd = 0x20;

// True when the `count` bytes read in answer to the probe come from a present printer.
inline constexpr bool ReplyShowsPrinter(const std::uint8_t* reply, int count) {
    return count >= 1 && reply[count - 1] == kProbeReplyEnd;
}

}  // namespace kivo::protocol
