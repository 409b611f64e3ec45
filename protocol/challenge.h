// The handshake: the tool sends five random bytes, and only a printer of the
// family this tool serves answers each of them XORed with its byte of the
// family's answer mask.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace kivo::protocol {

inline constexpr std::size_t kChallengeByteCount = 5;

// The five bytes the printers of the served family apply to a challenge.
using AnswerMask = std::array<std::uint8_t, kChallengeByteCount>;
using ChallengeBytes = std::array<std::uint8_t, kChallengeByteCount>;

// FS ^ ? b1 b2 b3 b4 b5 NUL: the challenge's head, its five bytes, a closing zero.
inline constexpr std::array<std::uint8_t, 3> kChallengeHead = {0x1C, 0x5E, 0x3F};
inline constexpr std::size_t kChallengeBytesAt = kChallengeHead.size();
inline constexpr std::size_t kChallengeLength = kChallengeBytesAt + kChallengeByteCount + 1;
using ChallengeMessage = std::array<std::uint8_t, kChallengeLength>;

// The most of an answer the tool reads; only its first five bytes count.
inline constexpr int kChallengeAnswerCapacity = 10;

// The message that carries `bytes` to the printer.
ChallengeMessage MakeChallenge(const ChallengeBytes& bytes);

// The answer a printer of the family gives to the five challenge bytes at `bytes`.
ChallengeBytes AnswerTo(const std::uint8_t* bytes, const AnswerMask& mask);

}  // namespace kivo::protocol
