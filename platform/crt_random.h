// The C run-time's pseudo-random generator as the engine knows it: the
// Windows run-time's linear congruential generator. Its state starts at 1 and
// is never reseeded; each call multiplies the state by 214013 and adds
// 2531011 (32 bits, wrapping) and returns bits 16 to 30 of the new state. So
// every run and every machine sees the same sequence (41, 18467, 6334, ...).
#pragma once

#include <cstdint>

namespace win {

class CrtRandom {
public:
    // Next value in 0..kRandMax (0x7FFF).
    int Next() {
        state_ = state_ * 214013u + 2531011u;
        return static_cast<int>((state_ >> 16) & 0x7FFFu);
    }

private:
    std::uint32_t state_ = 1;
};

}  // namespace win
