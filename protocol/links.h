// What each link needs to reach the printer: where it is found, and the size
// of the blocks a frame is written in.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace kivo::protocol {

// The printer's raw print port on the network.
inline constexpr std::uint16_t kPrinterTcpPort = 9100;

// How the USB printer interface paths of the printers this tool serves begin:
// their vendor (0525) and product (a700).
inline constexpr char kUsbPathPrefix[] = "\\\\?\\usb#vid_0525&pid_a700";
inline constexpr char kUsbVendorId[] = "0525";
inline constexpr char kUsbProductId[] = "a700";
static_assert(std::string_view(kUsbPathPrefix).substr(12, 4) == kUsbVendorId &&
              std::string_view(kUsbPathPrefix).substr(21) == kUsbProductId);

// Whether the USB link takes the printer behind this interface path: the
// path begins with the prefix above, written as the system writes it. The
// USB link and the port lists ask this one question.
constexpr bool IsFamilyUsbPath(std::string_view path) {
    return path.starts_with(kUsbPathPrefix);
}

// The serial number in a USB printer interface path, the part between its
// second and third '#' (\\?\usb#vid_0525&pid_a700#SERIAL#{class}); empty
// when the path has no such part.
constexpr std::string_view UsbPathSerial(std::string_view path) {
    const std::size_t first = path.find('#');
    if (first == std::string_view::npos) return {};
    const std::size_t second = path.find('#', first + 1);
    if (second == std::string_view::npos) return {};
    const std::size_t third = path.find('#', second + 1);
    if (third == std::string_view::npos) return {};
    return path.substr(second + 1, third - second - 1);
}

// The port name of the USB printer with this serial number: "USB:SERIAL".
// Plain "USB" is the first printer of the family found.
inline constexpr char kUsbPortPrefix[] = "USB:";

// The serial number a USB port name asks for; empty for plain "USB".
constexpr std::string_view UsbPortSerial(std::string_view portName) {
    return portName.starts_with(kUsbPortPrefix) ? portName.substr(sizeof kUsbPortPrefix - 1) : std::string_view();
}

// Whether two USB serial numbers are the same, letters of either case alike
// (Windows may write an interface path's parts in another case).
constexpr bool SameUsbSerial(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        const char x = a[i] >= 'a' && a[i] <= 'z' ? static_cast<char>(a[i] - 'a' + 'A') : a[i];
        const char y = b[i] >= 'a' && b[i] <= 'z' ? static_cast<char>(b[i] - 'a' + 'A') : b[i];
        if (x != y) return false;
    }
    return true;
}

// The serial link writes a frame one byte at a time; the others in blocks.
inline constexpr std::size_t kParallelBlockSize = 1024;
inline constexpr std::size_t kUsbBlockSize = 64;
inline constexpr std::size_t kNetworkBlockSize = 64;

}  // namespace kivo::protocol
