// What each link needs to reach the printer: where it is found, and the size
// of the blocks a frame is written in.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kivo::protocol {

// The printer's raw print port on the network.
inline constexpr std::uint16_t kPrinterTcpPort = 9100;

// How the USB printer interface paths of the printers this tool serves begin:
// their vendor (0525) and product (a700).
inline constexpr char kUsbPathPrefix[] = "\\\\?\\usb#vid_0525&pid_a700";
inline constexpr std::size_t kUsbPathPrefixLength = sizeof kUsbPathPrefix - 1;

// The serial link writes a frame one byte at a time; the others in blocks.
inline constexpr std::size_t kParallelBlockSize = 1024;
inline constexpr std::size_t kUsbBlockSize = 64;
inline constexpr std::size_t kNetworkBlockSize = 64;

}  // namespace kivo::protocol
