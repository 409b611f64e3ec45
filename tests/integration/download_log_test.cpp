// The download log on real files.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "core/download_log.h"
#include "platform/api.h"
#include "tests/fake/fake_backend.h"
#include "tests/support/temp_dir.h"

namespace kivo {
namespace {

std::string ReadText(const std::string& path) {
    const auto bytes = test::ReadAll(path);
    return std::string(bytes.begin(), bytes.end());
}

win::SYSTEMTIME Time(int y, int mo, int d, int h, int mi, int s) {
    win::SYSTEMTIME t{};
    t.wYear = static_cast<win::WORD>(y);
    t.wMonth = static_cast<win::WORD>(mo);
    t.wDay = static_cast<win::WORD>(d);
    t.wHour = static_cast<win::WORD>(h);
    t.wMinute = static_cast<win::WORD>(mi);
    t.wSecond = static_cast<win::WORD>(s);
    return t;
}

TEST(DownloadLogTest, LineFormatByKind) {
    const struct {
        std::string path;
        DownloadKind kind;
        win::SYSTEMTIME time;
        std::string line;
    } cases[] = {
        {"C:\\FW\\A.BIN", 2, Time(2010, 6, 21, 9, 4, 5), "C:\\FW\\A.BIN 2/5 2010-6-21 9:4:5 \r\n"},
        {"C:\\FW\\A.BIN", 6, Time(2010, 6, 21, 9, 4, 5), "C:\\FW\\A.BIN 2010-6-21 9:4:5 \r\n"},
        {"/fw/x.bin", 1, Time(2026, 12, 16, 0, 0, 0), "/fw/x.bin 1/5 2026-12-16 0:0:0 \r\n"},
        {"/fw/x.bin", 5, Time(2026, 1, 2, 23, 59, 59), "/fw/x.bin 5/5 2026-1-2 23:59:59 \r\n"},
        {"/fw/a b/x y.bin", 7, Time(2026, 3, 4, 5, 6, 7), "/fw/a b/x y.bin 2026-3-4 5:6:7 \r\n"},
        {"/fonts/k.fnt", 8, Time(2026, 3, 4, 5, 6, 7), "/fonts/k.fnt 2026-3-4 5:6:7 \r\n"},
        {"/fw/ü-firmware.bin", 3, Time(2026, 3, 4, 5, 6, 7), "/fw/ü-firmware.bin 3/5 2026-3-4 5:6:7 \r\n"},
        // A Linux file name may hold a line break; it must not make a second line.
        {"/fw/evil\r\nC:\\fake.bin 1/5 2020-1-1 1:1:1 .bin", 1, Time(2026, 3, 4, 5, 6, 7),
         "/fw/evil\\x0D\\x0AC:\\fake.bin 1/5 2020-1-1 1:1:1 .bin 1/5 2026-3-4 5:6:7 \r\n"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(FormatDownloadLogLine(c.path, c.kind, c.time), c.line);
    }
}

TEST(DownloadLogTest, FirstUploadCreatesTheFileAndItsFolderLaterOnesAppend) {
    test::TempDir dir;
    test::FakeBackend fake;  // for the clock only
    win::ScopedBackend scope(fake);
    const std::string log = dir.File("state/kivo/FW_LOG.TXT");
    fake.local_time = Time(2026, 12, 16, 14, 5, 9);
    std::string error;
    const mode_t old_mask = ::umask(002);  // operators sharing a group's log folder
    const bool written = AppendDownloadLog(log, "/fw/a.bin", 1, &error);
    ::umask(old_mask);
    ASSERT_TRUE(written) << error;
    fake.local_time = Time(2026, 12, 16, 14, 6, 0);
    ASSERT_TRUE(AppendDownloadLog(log, "/fonts/f.fnt", 6, &error)) << error;
    EXPECT_EQ(ReadText(log), "/fw/a.bin 1/5 2026-12-16 14:5:9 \r\n/fonts/f.fnt 2026-12-16 14:6:0 \r\n");
    struct stat st {};
    ASSERT_EQ(::stat(dir.File("state/kivo").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0775u);  // the umask's, not a private folder
}

TEST(DownloadLogTest, LogThatCannotBeWrittenIsReportedWithItsPlace) {
    test::TempDir dir;
    const std::string blocker = dir.Write("file", {});
    std::string error;
    // A folder that cannot be made, because a file stands in its place.
    EXPECT_FALSE(AppendDownloadLog(blocker + "/kivo/FW_LOG.TXT", "/fw/a.bin", 1, &error));
    EXPECT_NE(error.find(blocker + "/kivo"), std::string::npos) << error;
    // A log that is a folder.
    ASSERT_EQ(::mkdir(dir.File("log-dir").c_str(), 0755), 0);
    EXPECT_FALSE(AppendDownloadLog(dir.File("log-dir"), "/fw/a.bin", 1, &error));
    EXPECT_NE(error.find(dir.File("log-dir")), std::string::npos) << error;
}

TEST(DownloadLogTest, TwoProcessesNeverInterleaveALine) {
    test::TempDir dir;
    const std::string log = dir.File("FW_LOG.TXT");
    const std::string long_path = "/fw/" + std::string(3000, 'p') + ".bin";
    constexpr int kLines = 300;
    pid_t children[2];
    for (pid_t& child : children) {
        child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            for (int i = 0; i < kLines; ++i) {
                if (!AppendDownloadLog(log, long_path, 4)) {
                    ::_exit(1);
                }
            }
            ::_exit(0);
        }
    }
    for (pid_t child : children) {
        int status = 0;
        ::waitpid(child, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    const std::string text = ReadText(log);
    std::size_t lines = 0;
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t end = text.find("\r\n", start);
        ASSERT_NE(end, std::string::npos);
        const std::string line = text.substr(start, end - start);
        ASSERT_EQ(line.rfind(long_path + " 4/5 ", 0), 0u) << "line " << lines << " is broken";
        ++lines;
        start = end + 2;
    }
    EXPECT_EQ(lines, 2u * kLines);
}

}  // namespace
}  // namespace kivo
