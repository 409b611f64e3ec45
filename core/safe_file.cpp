/*
 * Prints one draw from a process-wide random_device as zero-padded hex, so 255 becomes "000000ff".
 */
#include "core/safe_file.h"

#include <cstdio>
#include <random>

namespace kivo::files {

std::string TemporaryNameSuffix() {
    static std::random_device seed;
    std::uniform_int_distribution<unsigned> pick;
    char text[16];
    std::snprintf(text, sizeof text, "%08x", pick(seed));
    return text;
}

}  // namespace kivo::files
