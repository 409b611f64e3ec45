// Turns errno values into the platform's error codes.
#pragma once

#include "platform/win_types.h"

namespace win::posix {

DWORD ErrorFromErrno(int error);

// Whether a driver's refusal means it does not know the request (ENOTTY,
// EINVAL, EOPNOTSUPP): a port without modem lines, a device that keeps no
// queue count. Such a port is fine; the question just has no answer there.
bool IsUnsupported(int error);

}  // namespace win::posix
