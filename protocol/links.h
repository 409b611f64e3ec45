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

// The serial link writes a frame one byte at a time; the others in blocks.
inline constexpr std::size_t kParallelBlockSize = 1024;
inline constexpr std::size_t kUsbBlockSize = 64;
inline constexpr std::size_t kNetworkBlockSize = 64;

}  // namespace kivo::protocol
