#include "core/access_code.h"

#include <algorithm>

#include "core/digest.h"

namespace kivo {
namespace {

// The number's places, t2 / position 2 the most significant.
constexpr std::uint32_t kFirstPlace = 10000000;

// The largest number a box text can give: 15 in each of the eight places.
constexpr std::uint32_t kLargestBoxNumber = 166666665;

constexpr bool IsUpperLetter(char c) { return c >= 'A' && c <= 'Z'; }
constexpr bool IsDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

std::string ComposeAccessCode(std::string_view box_text, std::uint32_t mask) {
    // Positions past the box's text read as zero bytes.
    auto at = [box_text](std::size_t i) -> std::uint8_t {
        return i < box_text.size() ? static_cast<std::uint8_t>(box_text[i]) : 0;
    };
    std::string composed;
    for (std::size_t i = 0; i < 2; ++i) {
        if (at(i) == 0) {
            return composed;
        }
        composed.push_back(static_cast<char>(at(i)));
    }
    std::uint32_t number = 0;
    for (std::size_t i = 2; i < kAccessCodeLength; ++i) {
        number = number * 10 + (at(i) & 0x0Fu);
    }
    // Signed from here on: a negative value gives negative places, and the
    // division truncates towards zero.
    const auto masked = static_cast<std::int32_t>(number ^ mask);
    std::int32_t rest = masked;
    for (std::int32_t place = kFirstPlace; place > 0; place /= 10) {
        const std::int32_t value = rest / place;
        rest %= place;
        composed.push_back(static_cast<char>(static_cast<std::uint8_t>((value | 0x30) & 0xFF)));
    }
    return composed;
}

std::string TypedAccessCode(std::string_view stored, std::uint32_t mask) {
    if (stored.size() != kAccessCodeLength || !IsUpperLetter(stored[0]) ||
        !IsUpperLetter(stored[1])) {
        return {};
    }
    std::uint32_t rest = 0;  // the stored places 3..9
    for (std::size_t i = 2; i < kAccessCodeLength; ++i) {
        if (!IsDigit(stored[i])) {
            return {};
        }
        if (i > 2) rest = rest * 10 + static_cast<std::uint32_t>(stored[i] - '0');
    }
    // Position 2 shows only the low four bits of its place (value | 0x30), so
    // a first place of d, d + 16, d + 32 or d + 48 all give the digit d.
    const auto first = static_cast<std::uint32_t>(stored[2] - '0');
    for (std::uint32_t place = first; place < 64; place += 16) {
        const std::uint64_t masked = std::uint64_t{place} * kFirstPlace + rest;
        if (masked > 0x7FFFFFFFu) {
            break;  // a negative masked number shows no digit there
        }
        // XOR undoes itself: the box's number is the masked number XOR mask.
        std::uint32_t typed = static_cast<std::uint32_t>(masked) ^ mask;
        if (typed > kLargestBoxNumber) {
            continue;
        }
        std::string text(stored.substr(0, 2));
        for (std::uint32_t p = kFirstPlace; p > 0; p /= 10) {
            const std::uint32_t value = std::min<std::uint32_t>(15, typed / p);
            typed -= value * p;
            text.push_back(static_cast<char>(value < 10 ? '0' + value : 'J' + (value - 10)));
        }
        return text;
    }
    return {};
}

bool DigestAccessCode(std::string_view composed, const std::vector<std::uint8_t>& salt,
                      std::uint32_t rounds, AccessCodeDigest& out) {
    return Pbkdf2HmacSha256(composed, salt.data(), salt.size(), rounds, out.data(), out.size());
}

AccessCodeTable::AccessCodeTable(const AccessCodeSettings& settings)
    : mask_(settings.mask),
      salt_(settings.salt),
      rounds_(settings.rounds),
      digests_(settings.digests) {}

bool AccessCodeTable::Matches(std::string_view box_text) const {
    if (digests_.empty()) {
        return false;
    }
    std::string composed = ComposeAccessCode(box_text, mask_);
    bool match = false;
    if (composed.size() == kAccessCodeLength) {
        AccessCodeDigest digest{};
        if (DigestAccessCode(composed, salt_, rounds_, digest)) {
            // Every stored digest is compared, in constant time each.
            for (const AccessCodeDigest& stored : digests_) {
                if (SameBytesConstantTime(digest.data(), stored.data(), digest.size())) {
                    match = true;
                }
            }
        }
        WipeBytes(digest.data(), digest.size());
    }
    // The composed text of the right box text is a code in clear.
    WipeBytes(composed.data(), composed.size());
    return match;
}

}  // namespace kivo
