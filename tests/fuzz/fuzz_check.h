// What the fuzz targets share: a check that stays on in optimised builds and
// ends the run the way libFuzzer reports as a finding (the input is kept).
#pragma once

#include <cstdio>
#include <cstdlib>

namespace kivo::fuzz {

[[noreturn]] inline void Broken(const char* what, const char* file, int line) {
    std::fprintf(stderr, "%s:%d: broken: %s\n", file, line, what);
    std::fflush(stderr);
    std::abort();
}

}  // namespace kivo::fuzz

#define FUZZ_CHECK(condition) \
    ((condition) ? static_cast<void>(0) : ::kivo::fuzz::Broken(#condition, __FILE__, __LINE__))
