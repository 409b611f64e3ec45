// How long the tool waits for the printer, in milliseconds: before it reads
// the answers to the probe and the challenge, and while the printer writes a
// frame into its flash memory.
#pragma once

#include <cstdint>

namespace kivo::protocol {

// Before the answer to the probe is read. The serial link needs none: the
// read's own time-outs wait for the reply.
inline constexpr std::uint32_t kParallelProbePauseMs = 30;
inline constexpr std::uint32_t kNetworkProbePauseMs = 50;

// Before the answer to the challenge is read.
inline constexpr std::uint32_t kSerialHandshakePauseMs = 50;
inline constexpr std::uint32_t kParallelHandshakePauseMs = 30;
inline constexpr std::uint32_t kNetworkHandshakePauseMs = 50;

// After the last byte of a frame, while the printer writes its flash memory.
inline constexpr std::uint32_t kSettlePauseMs = 5000;
// The same for the serial kinds 6 to 8, which the printer does not answer.
inline constexpr std::uint32_t kFontSettlePauseMs = 2000;

// How long, after the settle pause, the printer may take to acknowledge the
// last bytes of a frame sent over the network. TCP itself would keep retrying
// for many minutes, so the bound is ours: a printer with a small receive
// window can still hold tens of kilobytes unread when the pause ends, and may
// stop reading for a while to erase and program flash sectors (seconds each,
// up to about 20 s for the largest image). 30 s covers that with a margin and
// keeps an operator at a printer that has really stopped waiting half a
// minute at most.
inline constexpr std::uint32_t kDeliveryWaitMs = 30000;

}  // namespace kivo::protocol
