/*
 * Looks up port and speed names by list index, turns a bit rate back into its index, and joins the
 * kinds into one line of text, all from the header's constant tables.
 */
#include "core/download_choices.h"

namespace kivo {
namespace {

template <std::size_t N>
const char* At(const std::array<const char*, N>& table, int index) {
    // The sign is tested before the cast, which would turn -1 into a huge index.
    if (index < 0 || static_cast<std::size_t>(index) >= N) return nullptr;
    return table[static_cast<std::size_t>(index)];
}

}  // namespace

const char* PortText(int index) { return At(kPortTexts, index); }

const char* SpeedText(int index) { return At(kSpeedTexts, index); }

std::optional<int> SpeedIndexOfBaud(int baud) {
    for (std::size_t i = 0; i < kSpeedBauds.size(); ++i) {
        // For example, 57600 gives index 4, which BaudCodeOfSpeedIndex turns into code 9.
        if (kSpeedBauds[i] == baud) return static_cast<int>(i);
    }
    return std::nullopt;
}

std::string KindList() {
    std::string list;
    for (const KindChoice& choice : kKindChoices) {
        if (!list.empty()) list += ", ";
        list += std::to_string(choice.kind) + " " + choice.short_name;
    }
    return list;
}

}  // namespace kivo
