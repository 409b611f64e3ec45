// What kivo-cli --version prints: the program's name and the project's
// version (kivo_version.h, made by CMake from the version in CMakeLists.txt).
#pragma once

#include "kivo_version.h"

namespace kivo::cli {

inline constexpr const char* kVersionLine = "kivo-cli " KIVO_VERSION;

}  // namespace kivo::cli
