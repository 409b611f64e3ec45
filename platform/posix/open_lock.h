// The lock an open takes, so that openers without sharing keep each other
// out as a busy Windows port or file does (flock: whole-file, advisory).
//
// A file opened only for reading takes a shared lock, also when it asks for
// no sharing: NFS emulates flock() with byte-range locks, which need the file
// open for writing to be exclusive (EBADF otherwise); a shared lock still
// keeps out an opener that wants the file exclusively. Where the file system
// has no locks at all (ENOLCK, EOPNOTSUPP, or EBADF from such an emulation),
// a file that is only read is opened without one.
#pragma once

#include "platform/win_types.h"

namespace win::posix {

// flock(2), or a stand-in for tests.
using FlockFunction = int (*)(int fd, int operation);

// Takes the open's lock. Returns ERROR_SUCCESS, ERROR_SHARING_VIOLATION when
// another opener holds a lock that excludes this one, or the error of a lock
// that failed otherwise.
DWORD TakeOpenLock(int fd, bool regular_file, bool writing, DWORD share_mode,
                   FlockFunction lock);

}  // namespace win::posix
