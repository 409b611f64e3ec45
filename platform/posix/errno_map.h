// Turns errno values into the platform's error codes.
#pragma once

#include "platform/win_types.h"

namespace win::posix {

DWORD ErrorFromErrno(int error);

}  // namespace win::posix
