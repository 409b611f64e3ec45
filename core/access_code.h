// The service access code: the main window's code box opens the six download
// buttons when the text composed from what it holds is one of the stored
// codes.
//
// The composed text of a box text t (first ten characters t0..t9; missing
// ones read as zero bytes) under a 32-bit mask:
//   - t0 and t1 are taken unchanged; a zero byte there ends the text;
//   - N is the number whose decimal places, t2 the most significant, are the
//     low four bits of t2..t9 ('7' is 7, 'A' is 1, 'J' is 10 and carries);
//   - H = N XOR mask, taken as a signed 32-bit number;
//   - the places of H (truncating division by 10000000, 1000000, ..., 1)
//     become positions 2..9, each as the low eight bits of (value | 0x30).
// A stored code is ten characters: two upper-case letters, the same in all
// codes, and eight decimal digits. The codes themselves are never kept: the
// settings hold their salted PBKDF2-HMAC-SHA256 digests.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "settings/settings.h"

namespace kivo {

inline constexpr std::size_t kAccessCodeLength = 10;

// The composed text of a box text: ten characters, or shorter (0 or 1) when
// the box holds fewer than two characters.
std::string ComposeAccessCode(std::string_view box_text, std::uint32_t mask);

// A box text that composes to the stored code under the mask: the code's two
// letters, then the eight places of (masked number XOR mask), places worth
// 10 to 15 typed as the letters J to O. The masked number is the code's
// number, or the same with 16, 32 or 48 in its first place (which shows as
// the same digit); the first of these that a box can give is taken. Empty
// when the stored text is not two upper-case letters and eight digits, or
// when no box text composes to it (every candidate XOR mask is larger than
// 166666665, 15 in every place).
std::string TypedAccessCode(std::string_view stored, std::uint32_t mask);

// PBKDF2-HMAC-SHA256 of the composed text with the salt and rounds. False
// when the rounds are 0 or beyond the library's reach, or the library fails.
bool DigestAccessCode(std::string_view composed, const std::vector<std::uint8_t>& salt,
                      std::uint32_t rounds, AccessCodeDigest& out);

// The stored codes as digests, with their mask, salt and rounds; built once at
// start-up from the settings.
class AccessCodeTable {
public:
    AccessCodeTable() = default;  // no codes: nothing matches
    explicit AccessCodeTable(const AccessCodeSettings& settings);

    // Composes the box text and, when the composed text is ten characters
    // long (shorter ones match no code), compares its one digest with every
    // stored digest.
    bool Matches(std::string_view box_text) const;

    bool Empty() const { return digests_.empty(); }

private:
    std::uint32_t mask_ = 0;
    std::vector<std::uint8_t> salt_;
    std::uint32_t rounds_ = 0;
    std::vector<AccessCodeDigest> digests_;
};

}  // namespace kivo
