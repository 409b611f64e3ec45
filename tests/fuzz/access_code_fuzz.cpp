// The service access code: the composed text of a box text, the typed form of
// a stored code, and the table of stored codes.
//
// Input: four bytes of mask (most significant first), one byte that chooses
// how the stored code of this run is made, then the box text.
//
// Checked for every input:
// - the composed text is 0, 1 or 10 characters long as the box's first two
//   characters say, takes those two unchanged, and agrees with a computation
//   of its own here (decimal formatting of the masked number's magnitude);
// - TypedAccessCode gives a text exactly when the stored code has the stored
//   form and one of its masked numbers (the first place d, d + 16, d + 32 or
//   d + 48) XOR mask is at most 166666665, and that text is ten
//   characters of the box's alphabet that compose back to the stored code;
// - a table of made-up codes (one salt, one round) matches a box text exactly
//   when the composed text is one of the table's codes, and matches the typed
//   form of each of its codes.
// - no box text composes to a stored code whose typed form is empty.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "core/access_code.h"
#include "settings/settings.h"
#include "tests/fuzz/fuzz_check.h"

namespace {

constexpr std::int64_t kFirstPlace = 10000000;
constexpr std::uint32_t kLargestBoxNumber = 166666665;  // 15 in each of eight places

// Made-up codes and salt for the table; nothing here is a real value.
constexpr const char* kTableCodes[] = {"MU27182818", "MU00000001", "MU98765432"};
constexpr std::string_view kSalt = "fuzz salt, made up for the table";

std::uint8_t At(std::string_view text, std::size_t i) {
    return i < text.size() ? static_cast<std::uint8_t>(text[i]) : 0;
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsUpper(char c) { return c >= 'A' && c <= 'Z'; }

bool HasStoredForm(std::string_view s) {
    if (s.size() != 10 || !IsUpper(s[0]) || !IsUpper(s[1])) {
        return false;
    }
    for (std::size_t i = 2; i < 10; ++i) {
        if (!IsDigit(s[i])) {
            return false;
        }
    }
    return true;
}

// The box's number: for eight digits their decimal value, otherwise the
// low four bits of each place weighted by its power of ten.
std::uint32_t BoxNumber(std::string_view box) {
    bool digits = box.size() >= 10;
    for (std::size_t i = 2; digits && i < 10; ++i) {
        digits = IsDigit(box[i]);
    }
    if (digits) {
        return static_cast<std::uint32_t>(std::strtoul(std::string(box.substr(2, 8)).c_str(),
                                                       nullptr, 10));
    }
    std::uint64_t number = 0;
    std::uint64_t weight = 1;
    for (std::size_t i = 9; i >= 2; --i) {
        number += (At(box, i) & 0x0Fu) * weight;
        weight *= 10;
    }
    return static_cast<std::uint32_t>(number);
}

// One place's character: the low eight bits of (value | 0x30).
char PlaceChar(std::int64_t value) {
    return static_cast<char>(static_cast<std::uint8_t>((value | 0x30) & 0xFF));
}

// The composed text computed here: the masked number taken as signed, its
// magnitude written in decimal, each place carrying the number's sign.
std::string ExpectedComposed(std::string_view box, std::uint32_t mask) {
    if (At(box, 0) == 0) {
        return {};
    }
    if (At(box, 1) == 0) {
        return std::string(1, box[0]);
    }
    std::string out(box.substr(0, 2));
    std::int64_t h = static_cast<std::int32_t>(BoxNumber(box) ^ mask);
    const std::int64_t sign = h < 0 ? -1 : 1;
    const std::int64_t magnitude = h < 0 ? -h : h;
    out += PlaceChar(sign * (magnitude / kFirstPlace));
    char low[16];
    std::snprintf(low, sizeof low, "%07lld", static_cast<long long>(magnitude % kFirstPlace));
    for (std::size_t i = 0; i < 7; ++i) {
        out += PlaceChar(sign * (low[i] - '0'));
    }
    return out;
}

void CheckComposed(std::string_view box, std::uint32_t mask) {
    const std::string composed = kivo::ComposeAccessCode(box, mask);
    const std::size_t expected_length = At(box, 0) == 0 ? 0 : At(box, 1) == 0 ? 1 : 10;
    FUZZ_CHECK(composed.size() == expected_length);
    for (std::size_t i = 0; i < composed.size() && i < 2; ++i) {
        FUZZ_CHECK(composed[i] == box[i]);
    }
    FUZZ_CHECK(composed == ExpectedComposed(box, mask));
}

// The box text with this number: the greedy places of 15 at most.
std::string BoxTextOf(std::string_view letters, std::uint32_t number) {
    std::string text(letters);
    for (std::uint32_t place = 10000000; place > 0; place /= 10) {
        const std::uint32_t value = std::min<std::uint32_t>(15, number / place);
        number -= value * place;
        text += static_cast<char>(value < 10 ? '0' + value : 'J' + (value - 10));
    }
    return text;
}

// A box text that composes to the stored code, when there is one: the first
// place may also be 16, 32 or 48 more than its digit ((value | 0x30) keeps
// only the low four bits and the bits 0x30 cannot add), the others are
// remainders below ten, and a negative number gives no digit at all.
std::string AnyBoxTextFor(std::string_view stored, std::uint32_t mask) {
    const auto number = static_cast<std::uint32_t>(std::strtoul(std::string(stored.substr(2)).c_str(),
                                                                nullptr, 10));
    const std::uint32_t first = number / 10000000;
    const std::uint32_t rest = number % 10000000;
    for (std::uint32_t extra = 0; extra <= 48; extra += 16) {
        const std::uint32_t h = (first + extra) * 10000000 + rest;
        const std::uint32_t box_number = h ^ mask;
        if (box_number <= kLargestBoxNumber) {
            return BoxTextOf(stored.substr(0, 2), box_number);
        }
    }
    return {};
}

void CheckTyped(const std::string& stored, std::uint32_t mask, bool typed_complete) {
    const std::string typed = kivo::TypedAccessCode(stored, mask);
    if (!HasStoredForm(stored)) {
        FUZZ_CHECK(typed.empty());
        return;
    }
    // The masked numbers that show as the stored digits: the first place d
    // may also be d + 16, d + 32 or d + 48 (only its low four bits show).
    const auto rest = static_cast<std::uint32_t>(std::strtoul(stored.substr(3).c_str(), nullptr, 10));
    const auto first = static_cast<std::uint32_t>(stored[2] - '0');
    std::uint32_t expected_box = 0;
    bool reachable = false;
    for (std::uint32_t place = first; place < 64 && !reachable; place += 16) {
        const std::uint64_t masked = std::uint64_t{place} * 10000000u + rest;
        if (masked > 0x7FFFFFFFu) break;
        if ((static_cast<std::uint32_t>(masked) ^ mask) <= kLargestBoxNumber) {
            reachable = true;
            expected_box = static_cast<std::uint32_t>(masked) ^ mask;
        }
    }
    FUZZ_CHECK(typed.empty() == !reachable);
    if (!typed.empty()) {
        FUZZ_CHECK(typed.size() == 10);
        FUZZ_CHECK(typed.compare(0, 2, stored, 0, 2) == 0);
        for (std::size_t i = 2; i < 10; ++i) {
            FUZZ_CHECK(IsDigit(typed[i]) || (typed[i] >= 'J' && typed[i] <= 'O'));
        }
        FUZZ_CHECK(BoxNumber(typed) == expected_box);
        FUZZ_CHECK(kivo::ComposeAccessCode(typed, mask) == stored);
    } else if (typed_complete) {
        const std::string box = AnyBoxTextFor(stored, mask);
        if (!box.empty() && kivo::ComposeAccessCode(box, mask) == stored) {
            std::fprintf(stderr, "no typed form for %s under mask 0x%08X, but box text %s gives it\n",
                         stored.c_str(), static_cast<unsigned>(mask), box.c_str());
            kivo::fuzz::Broken("a box text composes to a stored code whose typed form is empty",
                               __FILE__, __LINE__);
        }
    }
}

// A stored code of the stored form made from the box text's bytes.
std::string StoredFormOf(std::string_view box) {
    std::string s;
    s += static_cast<char>('A' + At(box, 0) % 26);
    s += static_cast<char>('A' + At(box, 1) % 26);
    for (std::size_t i = 2; i < 10; ++i) {
        s += static_cast<char>('0' + At(box, i) % 10);
    }
    return s;
}

void CheckTable(std::string_view box, std::uint32_t mask, const std::string& own_code) {
    std::vector<std::string> codes(std::begin(kTableCodes), std::end(kTableCodes));
    codes.push_back(own_code);
    kivo::AccessCodeSettings settings;
    settings.mask = mask;
    settings.salt.assign(kSalt.begin(), kSalt.end());
    settings.rounds = 1;
    for (const std::string& code : codes) {
        kivo::AccessCodeDigest digest{};
        FUZZ_CHECK(kivo::DigestAccessCode(code, settings.salt, settings.rounds, digest));
        settings.digests.push_back(digest);
    }
    const kivo::AccessCodeTable table(settings);
    FUZZ_CHECK(!table.Empty());

    const std::string composed = kivo::ComposeAccessCode(box, mask);
    bool listed = false;
    for (const std::string& code : codes) {
        listed = listed || composed == code;
    }
    FUZZ_CHECK(table.Matches(box) == listed);
    FUZZ_CHECK(!kivo::AccessCodeTable().Matches(box));

    for (const std::string& code : codes) {
        const std::string typed = kivo::TypedAccessCode(code, mask);
        if (!typed.empty()) {
            FUZZ_CHECK(table.Matches(typed));
        }
    }
}


}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    constexpr bool typed_complete = true;
    std::array<std::uint8_t, 5> head{};
    const std::size_t head_size = std::min(size, head.size());
    std::memcpy(head.data(), data, head_size);
    const std::uint32_t mask = (std::uint32_t{head[0]} << 24) | (std::uint32_t{head[1]} << 16) |
                               (std::uint32_t{head[2]} << 8) | head[3];
    const std::uint8_t choice = head[4];
    const std::string_view box(reinterpret_cast<const char*>(data) + head_size, size - head_size);

    CheckComposed(box, mask);

    // The stored code of this run: the box text itself (mostly not of the
    // stored form) or a code of the stored form made from its bytes.
    const std::string own_code = StoredFormOf(box);
    CheckTyped((choice & 1) != 0 ? std::string(box) : own_code, mask, typed_complete);

    CheckTable(box, mask, own_code);
    return 0;
}
