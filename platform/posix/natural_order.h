// Orders device names as people count them: /dev/ttyS2 before /dev/ttyS10.
#pragma once

#include <string>

namespace win::posix {

bool NaturalLess(const std::string& a, const std::string& b);

}  // namespace win::posix
