// Why the printer does not have the whole frame, in words, for kivo-cli's
// message and the window's communication error box.
#pragma once

#include <cstddef>
#include <string>

namespace kivo {

// `notTaken` of the frame's `total` bytes were never acknowledged;
// `connectionFailed`: the printer reset the connection (else it stopped
// taking bytes for longer than the tool waits).
std::string DescribeFrameNotTaken(std::size_t notTaken, std::size_t total, bool connectionFailed);

}  // namespace kivo
