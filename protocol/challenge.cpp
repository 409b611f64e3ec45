/*
 * Builds the handshake message around five challenge bytes and computes the matching answer.
 */
#include "protocol/challenge.h"

#include <algorithm>

namespace kivo::protocol {

ChallengeMessage MakeChallenge(const ChallengeBytes& bytes) {
    ChallengeMessage message{};  // the closing byte stays zero
    std::copy(kChallengeHead.begin(), kChallengeHead.end(), message.begin());
    // Fills indexes 3 to 7, leaving index 8 as the zero terminator.
    std::copy(bytes.begin(), bytes.end(), message.begin() + kChallengeBytesAt);
    return message;
}

ChallengeBytes AnswerTo(const std::uint8_t* bytes, const AnswerMask& mask) {
    ChallengeBytes answer{};
    // Reads five bytes unchecked; 0x5A under mask 0x0F gives 0x55.
    for (std::size_t i = 0; i < kChallengeByteCount; ++i) {
        answer[i] = static_cast<std::uint8_t>(bytes[i] ^ mask[i]);
    }
    return answer;
}

}  // namespace kivo::protocol
