// File calls of the real backend on real files.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <vector>

#include "engine/download_frame.h"
#include "platform/api.h"
#include "platform/posix/posix_backend.h"
#include "tests/support/fd_count.h"
#include "tests/support/temp_dir.h"

namespace kivo {
namespace {

using win::HANDLE;
using win::INVALID_HANDLE_VALUE;

HANDLE OpenForReading(const std::string& path, win::DWORD share = 0) {
    return win::CreateFileA(path.c_str(), win::GENERIC_READ, share, nullptr, win::OPEN_EXISTING, 0,
                            nullptr);
}

class PosixFileTest : public ::testing::Test {
protected:
    win::posix::PosixBackend backend;
    win::ScopedBackend installed{backend};
    test::TempDir dir;
    std::size_t fds_before = test::OpenDescriptorCount();

    void TearDown() override {
        EXPECT_EQ(backend.OpenHandleCount(), 0u);
        EXPECT_EQ(test::OpenDescriptorCount(), fds_before);
    }
};

TEST_F(PosixFileTest, ReadsAWholeFileAndReportsItsSize) {
    std::vector<std::uint8_t> bytes(3 * 1024 * 1024 + 5);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        bytes[i] = static_cast<std::uint8_t>(i * 7);
    }
    const std::string path = dir.Write("fw.bin", bytes);
    HANDLE h = OpenForReading(path);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    win::DWORD high = 99;
    EXPECT_EQ(win::GetFileSize(h, &high), bytes.size());
    EXPECT_EQ(high, 0u);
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
    EXPECT_EQ(open_for_writing(), INVALID_HANDLE_VALUE);
    EXPECT_EQ(win::GetLastError(), win::ERROR_SHARING_VIOLATION);
    EXPECT_TRUE(win::CloseHandle(first));
    EXPECT_TRUE(win::CloseHandle(second));
    EXPECT_TRUE(win::CloseHandle(sharing));

    HANDLE writer = open_for_writing();
    ASSERT_NE(writer, INVALID_HANDLE_VALUE);
    EXPECT_EQ(OpenForReading(path), INVALID_HANDLE_VALUE);
    EXPECT_EQ(win::GetLastError(), win::ERROR_SHARING_VIOLATION);
    EXPECT_TRUE(win::CloseHandle(writer));

    HANDLE again = OpenForReading(path);
    EXPECT_NE(again, INVALID_HANDLE_VALUE);
    EXPECT_TRUE(win::CloseHandle(again));
}

TEST_F(PosixFileTest, OpenFailuresCarryTheirReason) {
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
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(OpenForReading(c.path), INVALID_HANDLE_VALUE);
        EXPECT_EQ(win::GetLastError(), c.error);
    }
}

TEST_F(PosixFileTest, UnreadableFileIsRefused) {
    if (::geteuid() == 0) {
        GTEST_SKIP() << "root reads every file";
    }
    const std::string path = dir.Write("secret.bin", {1});
    ASSERT_EQ(::chmod(path.c_str(), 0), 0);
    EXPECT_EQ(OpenForReading(path), INVALID_HANDLE_VALUE);
    EXPECT_EQ(win::GetLastError(), win::ERROR_ACCESS_DENIED);
}

TEST_F(PosixFileTest, StaleAndForeignHandlesAreRefused) {
    const std::string path = dir.Write("fw.bin", {1});
    HANDLE h = OpenForReading(path);
    ASSERT_TRUE(win::CloseHandle(h));
    std::uint8_t byte = 0;
    win::DWORD read = 5;
    EXPECT_FALSE(win::ReadFile(h, &byte, 1, &read, nullptr));
    EXPECT_EQ(read, 0u);
    EXPECT_EQ(win::GetLastError(), win::ERROR_INVALID_HANDLE);
    EXPECT_FALSE(win::CloseHandle(h));
    EXPECT_EQ(win::GetFileSize(INVALID_HANDLE_VALUE, nullptr), win::INVALID_FILE_SIZE);
    EXPECT_EQ(win::GetLastError(), win::ERROR_INVALID_HANDLE);
}

TEST_F(PosixFileTest, FrameFromARealFileOverTheRealBackend) {
    const std::string path = dir.Write("font file with spaces ü.fnt", {'a', 'b', 'c'});
    DownloadFrame frame;
    ASSERT_EQ(BuildFrame(path.c_str(), kKindFont, FrameLink::Serial, frame), 1);
    const std::vector<std::uint8_t> expected = {0x1C, 0x7E, 0x00, 0x00, 0x03, 0x01,
                                                0x61, 0x62, 0x63, 0x60};
    EXPECT_EQ(std::vector<std::uint8_t>(frame.buffer.begin(), frame.buffer.begin() + 10), expected);

    DownloadFrame none;
    EXPECT_EQ(BuildFrame(dir.File("missing.bin").c_str(), kKindFw1, FrameLink::Serial, none), 0);
    EXPECT_EQ(win::GetLastError(), win::ERROR_FILE_NOT_FOUND);
}

}  // namespace
}  // namespace kivo
