// The byte behind every frame's payload, by which the printer tells a frame
// that arrived whole.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kivo::protocol {

// XOR of all bytes, starting from 0.
std::uint8_t XorChecksum(const std::uint8_t* data, std::size_t size);

}  // namespace kivo::protocol
