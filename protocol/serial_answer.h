// On the serial link the printer answers each firmware frame once its last
// byte is in: four bytes, the first '0' when it took the frame.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "protocol/download_kind.h"

namespace kivo::protocol {

inline constexpr std::uint8_t kFrameTaken = '0';
inline constexpr std::uint8_t kFrameRefused = 'E';

inline constexpr std::size_t kSerialAnswerLength = 4;
using SerialAnswer = std::array<std::uint8_t, kSerialAnswerLength>;

// The firmware kinds, 1 to 5, are answered; the fonts and flash kinds 6 to 8 are not.
inline constexpr bool IsAnsweredOnSerial(DownloadKind kind) {
    return kind >= kKindFw1 && kind <= kKindTemp;
}

// The answer a printer gives to a frame it took or refused.
inline constexpr SerialAnswer MakeSerialAnswer(bool taken) {
    return {taken ? kFrameTaken : kFrameRefused, 'K', '\r', '\n'};
}

}  // namespace kivo::protocol
