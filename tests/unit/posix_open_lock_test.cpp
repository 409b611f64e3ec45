// The lock an open takes, against stand-ins for flock(2) that answer as the
// file systems do: local ones, NFS (flock emulated with byte-range locks,
// whose exclusive kind needs a file open for writing) and ones without locks.
#include <gtest/gtest.h>
#include <sys/file.h>

#include <cerrno>

#include "platform/posix/open_lock.h"

namespace kivo {
namespace {

using win::posix::TakeOpenLock;

int g_last_operation = 0;

int LocalFlock(int, int operation) {
    g_last_operation = operation;
    return 0;
}
// NFS: an exclusive lock on a descriptor open only for reading fails.
int NfsReadOnlyFlock(int, int operation) {
    g_last_operation = operation;
    if ((operation & LOCK_EX) != 0) {
        errno = EBADF;
        return -1;
    }
    return 0;
}
int NoLocksFlock(int, int operation) {
    g_last_operation = operation;
    errno = ENOLCK;
    return -1;
}
int UnsupportedFlock(int, int operation) {
    g_last_operation = operation;
    errno = EOPNOTSUPP;
    return -1;
}
int HeldFlock(int, int operation) {
    g_last_operation = operation;
    errno = EWOULDBLOCK;
    return -1;
}
int InterruptedOnceFlock(int, int operation) {
    static bool interrupted = false;
    g_last_operation = operation;
    if (!interrupted) {
        interrupted = true;
        errno = EINTR;
        return -1;
    }
    return 0;
}

TEST(PosixOpenLockTest, AFileThatIsOnlyReadTakesASharedLock) {
    // The firmware file, opened for reading without sharing.
    EXPECT_EQ(TakeOpenLock(3, true, false, 0, LocalFlock), win::ERROR_SUCCESS);
    EXPECT_EQ(g_last_operation, LOCK_SH | LOCK_NB);
    // What is written, and every device, stays exclusive without sharing.
    EXPECT_EQ(TakeOpenLock(3, true, true, 0, LocalFlock), win::ERROR_SUCCESS);
    EXPECT_EQ(g_last_operation, LOCK_EX | LOCK_NB);
    EXPECT_EQ(TakeOpenLock(3, false, false, 0, LocalFlock), win::ERROR_SUCCESS);
    EXPECT_EQ(g_last_operation, LOCK_EX | LOCK_NB);
    EXPECT_EQ(TakeOpenLock(3, false, true, win::FILE_SHARE_READ, LocalFlock), win::ERROR_SUCCESS);
    EXPECT_EQ(g_last_operation, LOCK_SH | LOCK_NB);
}

TEST(PosixOpenLockTest, AFirmwareFileOnNfsOpens) {
    EXPECT_EQ(TakeOpenLock(3, true, false, 0, NfsReadOnlyFlock), win::ERROR_SUCCESS);
}

TEST(PosixOpenLockTest, FileSystemsWithoutLocksStillLetAFileBeRead) {
    for (auto flock : {NoLocksFlock, UnsupportedFlock}) {
        EXPECT_EQ(TakeOpenLock(3, true, false, 0, flock), win::ERROR_SUCCESS);
        // Writing without a lock would let two writers meet: refused.
        EXPECT_NE(TakeOpenLock(3, true, true, 0, flock), win::ERROR_SUCCESS);
    }
}

TEST(PosixOpenLockTest, AHeldFileOrPortIsASharingViolation) {
    EXPECT_EQ(TakeOpenLock(3, true, false, 0, HeldFlock), win::ERROR_SHARING_VIOLATION);
    EXPECT_EQ(TakeOpenLock(3, false, true, 0, HeldFlock), win::ERROR_SHARING_VIOLATION);
    EXPECT_EQ(TakeOpenLock(3, false, true, 0, InterruptedOnceFlock), win::ERROR_SUCCESS);
}

}  // namespace
}  // namespace kivo
