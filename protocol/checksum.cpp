#include "protocol/checksum.h"

#include <cstring>

namespace kivo::protocol {

std::uint8_t XorChecksum(const std::uint8_t* data, std::size_t size) {
    // Eight bytes at a time, then folded; the result is the XOR of every byte.
    std::uint64_t wide = 0;
    std::size_t i = 0;
    for (; i + 8 <= size; i += 8) {
        std::uint64_t word;
        std::memcpy(&word, data + i, sizeof word);
        wide ^= word;
    }
    std::uint8_t sum = 0;
    for (int shift = 0; shift < 64; shift += 8) {
        sum ^= static_cast<std::uint8_t>(wide >> shift);
    }
    for (; i < size; ++i) {
        sum ^= data[i];
    }
    return sum;
}

}  // namespace kivo::protocol
