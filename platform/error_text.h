// Words for the platform's error codes, for messages at the programs' edges.
#pragma once

#include <string>

#include "platform/win_types.h"

namespace win {

// A short lower-case description such as "no such file"; unknown codes are
// described by their number.
std::string DescribeError(DWORD code);

}  // namespace win
