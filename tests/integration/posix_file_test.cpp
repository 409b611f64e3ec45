// File calls of the real backend on real files.
#include <gtest/gtest.h>

#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <optional>
#include <string>
#include <vector>

#include "engine/download_frame.h"
#include "platform/api.h"
#include "platform/posix/posix_backend.h"
#include "tests/fake/fake_backend.h"
#include "tests/support/fd_count.h"
#include "tests/support/pseudo_terminal.h"
#include "tests/support/temp_dir.h"

namespace kivo {
namespace {

using win::HANDLE;
using win::INVALID_HANDLE_VALUE;

// Goes through whichever backend is installed, so the file must be closed before that backend is
// swapped out. A refused open gives INVALID_HANDLE_VALUE, with the reason in GetLastError until
// the next call changes it. The default share of 0 offers no sharing at all.
HANDLE OpenForReading(const std::string& path, win::DWORD share = 0) {
    return win::CreateFileA(path.c_str(), win::GENERIC_READ, share, nullptr, win::OPEN_EXISTING, 0,
                            nullptr);
}

// The order of the members matters. `installed` refers to `backend`, so it comes after it and is
// destroyed before it, and the descriptors are counted last.
class PosixFileTest : public ::testing::Test {
protected:
    win::posix::PosixBackend backend;
    win::ScopedBackend installed{backend};
    test::TempDir dir;
    // Taken once the members above are built, so a descriptor that they hold is part of the
    // baseline and does not look like a leak.
    std::size_t fds_before = test::OpenDescriptorCount();

    // Runs while the members still live, so a test must close its own handles before it ends. The
    // two counts catch different leaks: a handle left in the backend's table, and a descriptor
    // left open after its handle has gone.
    void TearDown() override {
        EXPECT_EQ(backend.OpenHandleCount(), 0u);
        EXPECT_EQ(test::OpenDescriptorCount(), fds_before);
    }
};

TEST_F(PosixFileTest, ReadsAWholeFileAndReportsItsSize) {
    // 3 MiB + 5 is 3145733 bytes, so the size is no round number of blocks and a lost tail of a
    // few bytes would show.
    std::vector<std::uint8_t> bytes(3 * 1024 * 1024 + 5);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        bytes[i] = static_cast<std::uint8_t>(i * 7);
    }
    const std::string path = dir.Write("fw.bin", bytes);
    HANDLE h = OpenForReading(path);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    // Starts at a value the file cannot have, so the zero below proves that the call wrote the
    // high part.
    win::DWORD high = 99;
    EXPECT_EQ(win::GetFileSize(h, &high), bytes.size());
    EXPECT_EQ(high, 0u);
    // Ten bytes of room beyond the file: one read has to deliver all of it, stop at the end and
    // report the true count, not the count asked for.
    std::vector<std::uint8_t> got(bytes.size() + 10, 0xEE);
    win::DWORD read = 0;
    ASSERT_TRUE(win::ReadFile(h, got.data(), static_cast<win::DWORD>(got.size()), &read, nullptr));
    EXPECT_EQ(read, bytes.size());
    EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), got.begin()));
    // At the end of the file a read succeeds with nothing.
    ASSERT_TRUE(win::ReadFile(h, got.data(), 10, &read, nullptr));
    EXPECT_EQ(read, 0u);
    EXPECT_TRUE(win::CloseHandle(h));
}

// A file that is only read takes a shared lock (an exclusive one is not to be
// had on NFS for a file open only for reading): readers join each other, and
// keep out anyone who wants to write the file without sharing, and the
// other way round.
TEST_F(PosixFileTest, ReadersJoinEachOtherAndKeepAnExclusiveWriterOut) {
    const std::string path = dir.Write("fw.bin", {1, 2, 3});
    // Asks for write access and shares with nobody. On success the caller owns the handle and must
    // close it.
    auto open_for_writing = [&] {
        return win::CreateFileA(path.c_str(), win::GENERIC_WRITE, 0, nullptr, win::OPEN_EXISTING,
                                win::FILE_ATTRIBUTE_NORMAL, nullptr);
    };
    HANDLE first = OpenForReading(path);
    ASSERT_NE(first, INVALID_HANDLE_VALUE);
    HANDLE second = OpenForReading(path);
    EXPECT_NE(second, INVALID_HANDLE_VALUE);
    HANDLE sharing = OpenForReading(path, win::FILE_SHARE_READ);
    EXPECT_NE(sharing, INVALID_HANDLE_VALUE);
    // Three readers are open here. The refused open yields no handle, so there is nothing to close
    // for it.
    EXPECT_EQ(open_for_writing(), INVALID_HANDLE_VALUE);
    EXPECT_EQ(win::GetLastError(), win::ERROR_SHARING_VIOLATION);
    EXPECT_TRUE(win::CloseHandle(first));
    EXPECT_TRUE(win::CloseHandle(second));
    EXPECT_TRUE(win::CloseHandle(sharing));

    // Succeeds only because all three readers are closed; one left open would still keep the
    // writer out.
    HANDLE writer = open_for_writing();
    ASSERT_NE(writer, INVALID_HANDLE_VALUE);
    EXPECT_EQ(OpenForReading(path), INVALID_HANDLE_VALUE);
    EXPECT_EQ(win::GetLastError(), win::ERROR_SHARING_VIOLATION);
    EXPECT_TRUE(win::CloseHandle(writer));

    // The refusal above must leave nothing behind: once the writer is closed, the file opens as
    // before.
    HANDLE again = OpenForReading(path);
    EXPECT_NE(again, INVALID_HANDLE_VALUE);
    EXPECT_TRUE(win::CloseHandle(again));
}

TEST_F(PosixFileTest, OpenFailuresCarryTheirReason) {
    // Mode 0755 lets the owner read the folder, so permissions are not what refuses it. A plain
    // POSIX open for reading accepts a folder, so the backend has to turn it down itself.
    ASSERT_EQ(::mkdir(dir.File("folder").c_str(), 0755), 0);
    ASSERT_EQ(::mkfifo(dir.File("fifo").c_str(), 0644), 0);
    const struct {
        std::string path;
        win::DWORD error;
    } cases[] = {
        {dir.File("missing.bin"), win::ERROR_FILE_NOT_FOUND},
        {dir.File("nodir/fw.bin"), win::ERROR_FILE_NOT_FOUND},
        {dir.File("folder"), win::ERROR_ACCESS_DENIED},
        // A FIFO without a writer would block a plain open for ever.
        {dir.File("fifo"), win::ERROR_INVALID_FUNCTION},
        {"", win::ERROR_PATH_NOT_FOUND},
    };
    // A missing file and a missing folder on the way share one error, while the empty path has its
    // own.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(OpenForReading(c.path), INVALID_HANDLE_VALUE);
        EXPECT_EQ(win::GetLastError(), c.error);
    }
}

TEST_F(PosixFileTest, UnreadableFileIsRefused) {
    const std::string path = dir.Write("secret.bin", {1});
    ASSERT_EQ(::chmod(path.c_str(), 0), 0);
    // Mode 0 binds even the owner of the file, so an ordinary account can check the refusal
    // directly, without a child.
    if (::geteuid() != 0) {
        EXPECT_EQ(OpenForReading(path), INVALID_HANDLE_VALUE);
        EXPECT_EQ(win::GetLastError(), win::ERROR_ACCESS_DENIED);
        return;
    }
    // Root reads every file; an operator's account does not. The open is
    // tried by a child that has become the user nobody. The folder lets that
    // user through, so only the file's own mode refuses the open.
    ASSERT_EQ(::chmod(dir.path().c_str(), 0711), 0);
    // A failed expectation in the child would not reach this process, so the child reports by exit
    // status: 0 for the right refusal, 1 for another outcome, 2 when it could not change user. It
    // leaves with _exit so that no destructor runs there, which keeps the shared scratch folder
    // for the parent.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        constexpr uid_t kNobody = 65534;
        // The user is changed last: once root is given up, the process may no longer change its
        // groups.
        if (::setgroups(0, nullptr) != 0 || ::setresgid(kNobody, kNobody, kNobody) != 0 ||
            ::setresuid(kNobody, kNobody, kNobody) != 0) {
            ::_exit(2);
        }
        const HANDLE h = OpenForReading(path);
        ::_exit(h == INVALID_HANDLE_VALUE && win::GetLastError() == win::ERROR_ACCESS_DENIED ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_NE(WEXITSTATUS(status), 2) << "could not become the user nobody";
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the file was opened, or refused with another error";
}

TEST_F(PosixFileTest, StaleAndForeignHandlesAreRefused) {
    const std::string path = dir.Write("fw.bin", {1});
    HANDLE h = OpenForReading(path);
    ASSERT_TRUE(win::CloseHandle(h));
    std::uint8_t byte = 0;
    // Set to a nonzero count so that the 0 below shows that even a refused read resets it.
    win::DWORD read = 5;
    EXPECT_FALSE(win::ReadFile(h, &byte, 1, &read, nullptr));
    EXPECT_EQ(read, 0u);
    EXPECT_EQ(win::GetLastError(), win::ERROR_INVALID_HANDLE);
    // Closing twice must fail, since the descriptor's number may by then belong to another file.
    EXPECT_FALSE(win::CloseHandle(h));
    EXPECT_EQ(win::GetFileSize(INVALID_HANDLE_VALUE, nullptr), win::INVALID_FILE_SIZE);
    EXPECT_EQ(win::GetLastError(), win::ERROR_INVALID_HANDLE);
}

// SetFilePointer, step after step on one handle of a 5000-byte file. The
// same table runs on the real backend and on the fake, so tests on the fake
// see the positions a real file has.
struct SeekStep {
    const char* name;
    // Signed when it stands alone, but the unsigned lower half of a 64-bit distance when a high
    // part is given: -1 alone is one byte back, while -1 with a high part of 0 is 4294967295
    // forward.
    win::LONG low;
    std::optional<win::LONG> high;  // none: no high part given
    win::DWORD method;
    win::DWORD result;              // what the call returns
    // Compared only when the step gives a high part and succeeds.
    win::LONG high_after;           // the high part it hands back (when given)
    win::DWORD error;               // the last error after the call
    // After a refused step this is the position of the step before, as a failed seek must not move
    // the file.
    std::uint64_t position;         // where the file stands afterwards
};

// The order is part of the table, since each step starts where the last one ended: 100, then -50
// gives 50, then -51 would give -1, so it fails and the file stays at 50. A step added or moved
// changes the expected values of the relative steps after it.
const std::vector<SeekStep>& SeekSteps() {
    using win::FILE_BEGIN;
    using win::FILE_CURRENT;
    using win::FILE_END;
    // The same value as a true low part of 0xFFFFFFFF, which two of the steps return with success.
    // Only the last error tells the two apart.
    constexpr win::DWORD kFailed = win::INVALID_SET_FILE_POINTER;
    // With a high part the distance is high * 2^32 plus the unsigned low part. Low -1 and high -1
    // thus make -1, which takes 4 GiB to 0xFFFFFFFF. One more byte without a high part would need
    // 33 bits for the answer, so that step is refused.
    static const std::vector<SeekStep> steps = {
        {"from the start", 100, std::nullopt, FILE_BEGIN, 100, 0, win::ERROR_SUCCESS, 100},
        {"back from here", -50, std::nullopt, FILE_CURRENT, 50, 0, win::ERROR_SUCCESS, 50},
        {"before the start from here", -51, std::nullopt, FILE_CURRENT, kFailed, 0,
         win::ERROR_NEGATIVE_SEEK, 50},
        {"from the end", -10, std::nullopt, FILE_END, 4990, 0, win::ERROR_SUCCESS, 4990},
        {"the end", 0, std::nullopt, FILE_END, 5000, 0, win::ERROR_SUCCESS, 5000},
        {"past the end", 12345, std::nullopt, FILE_BEGIN, 12345, 0, win::ERROR_SUCCESS, 12345},
        {"negative from the start", -1, std::nullopt, FILE_BEGIN, kFailed, 0, win::ERROR_NEGATIVE_SEEK,
         12345},
        {"unknown method", 0, std::nullopt, 3, kFailed, 0, win::ERROR_INVALID_PARAMETER, 12345},
        {"4 GiB with the high part", 0, 1, FILE_BEGIN, 0, 1, win::ERROR_SUCCESS, 0x100000000u},
        {"back below 4 GiB with the high part", -1, -1, FILE_CURRENT, 0xFFFFFFFFu, 0,
         win::ERROR_SUCCESS, 0xFFFFFFFFu},
        {"beyond 32 bits without the high part", 1, std::nullopt, FILE_CURRENT, kFailed, 0,
         win::ERROR_INVALID_PARAMETER, 0xFFFFFFFFu},
        {"low part all ones is 4 GiB - 1 with a zero high part", -1, 0, FILE_BEGIN, 0xFFFFFFFFu, 0,
         win::ERROR_SUCCESS, 0xFFFFFFFFu},
        {"the start from the end with the high part", -5000, -1, FILE_END, 0, 0, win::ERROR_SUCCESS, 0},
        {"2 GiB - 1, the largest low part alone", 0x7FFFFFFF, std::nullopt, FILE_BEGIN, 0x7FFFFFFFu, 0,
         win::ERROR_SUCCESS, 0x7FFFFFFFu},
        {"to 4 GiB - 2 without the high part", 0x7FFFFFFF, std::nullopt, FILE_CURRENT, 0xFFFFFFFEu, 0,
         win::ERROR_SUCCESS, 0xFFFFFFFEu},
        {"inside the file", 4321, std::nullopt, FILE_BEGIN, 4321, 0, win::ERROR_SUCCESS, 4321},
    };
    return steps;
}

std::vector<std::uint8_t> SeekFileBytes() {
    std::vector<std::uint8_t> bytes(5000);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        // The shift makes each run of 256 bytes differ from the one before: byte 0 is 0, but byte
        // 256 is 1. A seek that is off by 256 therefore reads the wrong value.
        bytes[i] = static_cast<std::uint8_t>((i * 13) ^ (i >> 8));
    }
    return bytes;
}

// Runs the steps on an open handle of the file through the installed backend.
void RunSeekSteps(HANDLE h, const std::vector<std::uint8_t>& bytes) {
    for (const SeekStep& step : SeekSteps()) {
        SCOPED_TRACE(step.name);
        // A marker that no step expects, so a successful seek has to clear the last error itself
        // rather than leave it alone.
        win::SetLastError(0xDEAD);
        // A copy, because the call overwrites the high part and the table is shared by both runs.
        win::LONG high = step.high.value_or(0);
        const win::DWORD result =
            win::SetFilePointer(h, step.low, step.high ? &high : nullptr, step.method);
        EXPECT_EQ(result, step.result);
        EXPECT_EQ(win::GetLastError(), step.error);
        if (step.high && step.error == win::ERROR_SUCCESS) {
            EXPECT_EQ(high, step.high_after);
        }
        // Where the file stands: asked with a zero move, then shown by a read.
        win::LONG where_high = 0;
        // The high part is always passed here, as positions from 4 GiB up could not be reported
        // without it.
        const win::DWORD where_low = win::SetFilePointer(h, 0, &where_high, win::FILE_CURRENT);
        // The cast to DWORD comes before the widening, so that the high part is not sign-extended.
        // High 1 and low 0 give 0x100000000.
        EXPECT_EQ((std::uint64_t{static_cast<win::DWORD>(where_high)} << 32) | where_low, step.position);
        std::uint8_t byte = 0xEE;
        win::DWORD read = 99;
        ASSERT_TRUE(win::ReadFile(h, &byte, 1, &read, nullptr));
        if (step.position < bytes.size()) {
            ASSERT_EQ(read, 1u);
            EXPECT_EQ(byte, bytes[step.position]);
        } else {
            EXPECT_EQ(read, 0u);  // past the end a read delivers nothing
        }
        // Back to where the step left the file.
        win::LONG back_high = static_cast<win::LONG>(step.position >> 32);
        // The read above moved the file on by one when it delivered a byte: from 100 to 101, after
        // which the next step's -50 would end at 51 instead of 50. The low part may turn negative
        // in the cast, which is harmless because a high part goes with it.
        win::SetFilePointer(h, static_cast<win::LONG>(step.position & 0xFFFFFFFFu), &back_high,
                            win::FILE_BEGIN);
    }
}

TEST_F(PosixFileTest, SetFilePointerMovesLikeTheFakeAndRefusesWhatCannotBe) {
    const std::vector<std::uint8_t> bytes = SeekFileBytes();
    const std::string path = dir.Write("fw.bin", bytes);
    {
        SCOPED_TRACE("real backend");
        HANDLE h = OpenForReading(path);
        ASSERT_NE(h, INVALID_HANDLE_VALUE);
        RunSeekSteps(h, bytes);
        EXPECT_TRUE(win::CloseHandle(h));
    }
    {
        SCOPED_TRACE("fake backend");
        test::FakeBackend fake;
        // From here to the end of the block the win:: calls reach the fake, so its handle is
        // opened, used and closed inside the block.
        win::ScopedBackend scope(fake);
        fake.AddFile("/fw.bin", bytes);
        HANDLE h = win::CreateFileA("/fw.bin", win::GENERIC_READ, 0, nullptr, win::OPEN_EXISTING, 0,
                                    nullptr);
        ASSERT_NE(h, INVALID_HANDLE_VALUE);
        RunSeekSteps(h, bytes);
        EXPECT_TRUE(win::CloseHandle(h));
    }
    // Positions far past the end never grew the file.
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    // Seeking alone must not change the size, though the steps went as far as 4 GiB.
    EXPECT_EQ(st.st_size, 5000);
}

TEST_F(PosixFileTest, SetFilePointerRefusesPortsAndStaleHandles) {
    test::PseudoTerminal line;
    ASSERT_TRUE(line.ok());
    // The name has to be tied to the terminal's device before the open below, which knows the port
    // only as COM7.
    backend.SetPortDevice("COM7", line.slave_path());
    HANDLE port = win::CreateFileA("COM7", win::GENERIC_READ | win::GENERIC_WRITE, 0, nullptr,
                                   win::OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(port, INVALID_HANDLE_VALUE);
    // The handle is valid but a port has no position, so the error differs from the one for stale
    // handles below.
    EXPECT_EQ(win::SetFilePointer(port, 0, nullptr, win::FILE_BEGIN), win::INVALID_SET_FILE_POINTER);
    EXPECT_EQ(win::GetLastError(), win::ERROR_INVALID_FUNCTION);
    EXPECT_TRUE(win::CloseHandle(port));

    const std::string path = dir.Write("fw.bin", {1, 2, 3});
    HANDLE h = OpenForReading(path);
    ASSERT_TRUE(win::CloseHandle(h));
    for (HANDLE stale : {h, INVALID_HANDLE_VALUE}) {
        EXPECT_EQ(win::SetFilePointer(stale, 1, nullptr, win::FILE_BEGIN), win::INVALID_SET_FILE_POINTER);
        EXPECT_EQ(win::GetLastError(), win::ERROR_INVALID_HANDLE);
    }
}

TEST_F(PosixFileTest, FrameFromARealFileOverTheRealBackend) {
    const std::string path = dir.Write("font file with spaces ü.fnt", {'a', 'b', 'c'});
    DownloadFrame frame;
    ASSERT_EQ(BuildFrame(path.c_str(), kKindFont, FrameLink::Serial, frame), 1);
    // The file's three bytes appear unchanged as 0x61 0x62 0x63, just before the last byte
    // compared. Only the first ten bytes of the buffer are looked at, so it must hold at least
    // that many.
    const std::vector<std::uint8_t> expected = {0x1C, 0x7E, 0x00, 0x00, 0x03, 0x01,
                                                0x61, 0x62, 0x63, 0x60};
    EXPECT_EQ(std::vector<std::uint8_t>(frame.buffer.begin(), frame.buffer.begin() + 10), expected);

    DownloadFrame none;
    // A file that cannot be opened gives 0 instead of 1, and the reason for the failed open is
    // still there for the caller to read. The checks in TearDown also show that neither call
    // leaves the file open.
    EXPECT_EQ(BuildFrame(dir.File("missing.bin").c_str(), kKindFw1, FrameLink::Serial, none), 0);
    EXPECT_EQ(win::GetLastError(), win::ERROR_FILE_NOT_FOUND);
}

}  // namespace
}  // namespace kivo
