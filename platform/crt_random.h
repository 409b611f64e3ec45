// The C run-time's pseudo-random generator as the engine knows it: a linear
// congruential generator that starts from seed 1 and is never reseeded, so
// every run and every machine sees the same sequence (16838, 5758, 10113, ...).
#pragma once

#include <cstdint>

namespace win {

class CrtRandom {
public:
    // Next value in 0..kRandMax (0x7FFF).
    int Next() {
        state_ = state_ * 1103515245u + 12345u;
        return static_cast<int>((state_ / 65536u) % 32768u);
    }

private:
    std::uint32_t state_ = 1;
};

}  // namespace win
