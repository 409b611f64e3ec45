/*
 * Turns option texts of the command line into values. Each parser returns an empty text on success
 * and otherwise the message to show, which is the form a CLI11 check expects, so main hands the
 * results straight on. Outputs are written only after the whole text has passed, so a refused text
 * leaves them as they were.
 */
#include "tools/printer-sim/fault_options.h"

#include <charconv>
#include <string_view>
#include <system_error>

namespace kivo::sim {
namespace {

// The whole text must be decimal digits: signs, spaces and numbers over 64 bits fail. On failure
// value may still have changed (12x stores 12), so callers pass locals.
bool ParseWhole(std::string_view text, std::uint64_t& value) {
    const char* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, value);
    return !text.empty() && ec == std::errc() && ptr == end;
}

// The states ParseStatusAt searches by name. A new state needs an entry here as well as in
// PrinterStateName, or its word is refused.
constexpr PrinterState kStates[] = {PrinterState::PaperOut, PrinterState::Offline, PrinterState::Error};

}  // namespace

std::string ParseStallAt(const std::string& text, std::uint64_t& bytes, int& ms) {
    const std::size_t colon = text.find(':');
    std::uint64_t b = 0;
    std::uint64_t m = 0;
    if (colon == std::string::npos ||
        !ParseWhole(std::string_view(text).substr(0, colon), b) ||
        !ParseWhole(std::string_view(text).substr(colon + 1), m)) {
        return "expected BYTES:MS (two whole numbers, e.g. 40960:8000), not '" + text + "'";
    }
    if (b == 0) {
        return "BYTES must be at least 1 in '" + text + "'";
    }
    // Checked while still 64 bits wide, so the cast to int below cannot lose anything.
    if (m == 0 || m > 600000) {
        return "MS must be from 1 to 600000 in '" + text + "'";
    }
    bytes = b;
    ms = static_cast<int>(m);
    return {};
}

const char* PrinterStateName(PrinterState state) {
    switch (state) {
    case PrinterState::PaperOut: return "paper-out";
    case PrinterState::Offline: return "offline";
    case PrinterState::Error: return "error";
    }
    return "?";
}

std::string ParseStatusAt(const std::string& text, std::uint64_t& bytes, PrinterState& state) {
    const std::size_t colon = text.find(':');
    std::uint64_t b = 0;
    if (colon == std::string::npos || !ParseWhole(std::string_view(text).substr(0, colon), b)) {
        return "expected BYTES:STATE (a whole number and paper-out, offline or error, e.g. "
               "40960:paper-out), not '" + text + "'";
    }
    if (b == 0) {
        return "BYTES must be at least 1 in '" + text + "'";
    }
    // For "4096:" the word is empty and matches no state. The comparison minds case, so "Offline"
    // is refused too.
    const std::string_view word = std::string_view(text).substr(colon + 1);
    for (const PrinterState s : kStates) {
        if (word == PrinterStateName(s)) {
            bytes = b;
            state = s;
            return {};
        }
    }
    return "STATE must be paper-out, offline or error, not '" + std::string(word) + "' in '" + text + "'";
}

std::string ParseDeviceArgument(const std::string& text, DeviceArgument& device) {
    static constexpr struct {
        std::string_view prefix;
        DeviceLink link;
    } kPrefixes[] = {
        {"serial:", DeviceLink::Serial},
        {"parallel:", DeviceLink::Parallel},
        {"usb:", DeviceLink::Usb},
    };
    // Without a known prefix the whole text is the path and the link stays Auto.
    // "usb:/dev/g_printer0" becomes Usb with "/dev/g_printer0", while "usb:" alone leaves an empty
    // path and is refused below.
    DeviceArgument parsed{DeviceLink::Auto, text};
    for (const auto& p : kPrefixes) {
        if (std::string_view(text).starts_with(p.prefix)) {
            parsed = {p.link, text.substr(p.prefix.size())};
            break;
        }
    }
    if (parsed.path.empty()) {
        return "expected [serial:|parallel:|usb:]PATH, a device's path, not '" + text + "'";
    }
    device = std::move(parsed);
    return {};
}

}  // namespace kivo::sim
