// The download log on real files.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <functional>
#include <string>
#include <vector>

#include "core/download_log.h"
#include "platform/api.h"
#include "tests/fake/fake_backend.h"
#include "tests/support/as_nobody.h"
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
    const mode_t old_mask = ::umask(002);  // operators sharing a group's log
    const bool written = AppendDownloadLog(log, "/fw/a.bin", 1, &error);
    ::umask(old_mask);
    ASSERT_TRUE(written) << error;
    fake.local_time = Time(2026, 12, 16, 14, 6, 0);
    ASSERT_TRUE(AppendDownloadLog(log, "/fonts/f.fnt", 6, &error)) << error;
    EXPECT_EQ(ReadText(log), "/fw/a.bin 1/5 2026-12-16 14:5:9 \r\n/fonts/f.fnt 2026-12-16 14:6:0 \r\n");
    // The folders made are the user's to write and the group's to read,
    // whatever the umask allows; the log is the group's to write too where
    // the umask lets it, never the others'.
    for (const char* folder : {"state", "state/kivo"}) {
        struct stat st {};
        ASSERT_EQ(::stat(dir.File(folder).c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 0750u) << folder;
    }
    struct stat st {};
    ASSERT_EQ(::stat(log.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0660u);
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

// The log as root appends it, in a child bounded in time: a FIFO or device
// that made it wait would end it with SIGALRM. "hung" when it did.
bool BoundedAppend(const std::string& log, std::string* error) {
    int pipe_fds[2];
    if (::pipe(pipe_fds) != 0) {
        *error = "no pipe";
        return false;
    }
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(pipe_fds[0]);
        ::alarm(10);
        std::string why;
        const bool written = AppendDownloadLog(log, "/fw/a.bin", 1, &why);
        (void)!::write(pipe_fds[1], why.data(), why.size());
        ::_exit(written ? 0 : 1);
    }
    ::close(pipe_fds[1]);
    error->clear();
    char buffer[512];
    for (ssize_t n; (n = ::read(pipe_fds[0], buffer, sizeof buffer)) > 0;) {
        error->append(buffer, static_cast<std::size_t>(n));
    }
    ::close(pipe_fds[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    if (!WIFEXITED(status)) {
        *error = "hung";
        return false;
    }
    return WEXITSTATUS(status) == 0;
}

// What another user (nobody) may have put on the way to root's log, in a
// scratch folder that anyone may write as in /var/tmp (sticky): no link is
// followed, no FIFO waited on, and the root-only file stays as it was.
TEST(DownloadLogTest, WhatAnotherUserPlantedIsNeitherFollowedNorWaitedOn) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "needs root, with the user nobody as the other user";
    }
    test::TempDir dir;
    ASSERT_EQ(::chmod(dir.path().c_str(), 01777), 0);
    const std::string secret = dir.Write("secret", {'r', 'o', 'o', 't'});
    ASSERT_EQ(::chmod(secret.c_str(), 0600), 0);
    const std::string open_folder = dir.File("open");  // root's, but anyone may write it
    ASSERT_EQ(::mkdir(open_folder.c_str(), 0755), 0);
    ASSERT_EQ(::chmod(open_folder.c_str(), 0777), 0);
    const auto in = [&](const std::string& name) { return dir.File(name); };
    const struct {
        const char* name;
        std::function<bool()> plant;  // done as nobody
        std::string log;
        std::string message;
    } cases[] = {
        {"a link in a folder of nobody's",
         [&] { return ::mkdir(in("kivo").c_str(), 0777) == 0 && ::chmod(in("kivo").c_str(), 0777) == 0 &&
                      ::symlink(secret.c_str(), in("kivo/FW_LOG.TXT").c_str()) == 0; },
         in("kivo/FW_LOG.TXT"),
         "the folder " + in("kivo") + " belongs to user nobody, not to root: not writing the download log there"},
        {"a FIFO in a folder of nobody's",
         [&] { return ::mkdir(in("fifo").c_str(), 0755) == 0 && ::mkfifo(in("fifo/FW_LOG.TXT").c_str(), 0666) == 0; },
         in("fifo/FW_LOG.TXT"),
         "the folder " + in("fifo") + " belongs to user nobody, not to root: not writing the download log there"},
        {"a folder of nobody's where the log's folder would be made",
         [&] { return ::mkdir(in("made").c_str(), 0700) == 0; }, in("made/kivo/FW_LOG.TXT"),
         "the folder " + in("made") + " belongs to user nobody"},
        {"a link to a folder, of nobody's",
         [&] { return ::symlink(dir.path().c_str(), in("via").c_str()) == 0; }, in("via/FW_LOG.TXT"),
         in("via") + " is a symbolic link that belongs to user nobody: not following it to write the download log"},
        {"a link in root's folder that anyone may write",
         [&] { return ::symlink(secret.c_str(), (open_folder + "/FW_LOG.TXT").c_str()) == 0; },
         open_folder + "/FW_LOG.TXT",
         "any user may write in the folder " + open_folder + " (mode 0777, no sticky bit): not writing the "
         "download log there"},
        {"a link as the log in the sticky folder",
         [&] { return ::symlink(secret.c_str(), in("LINK_LOG.TXT").c_str()) == 0; }, in("LINK_LOG.TXT"),
         in("LINK_LOG.TXT") + " is a symbolic link, not a regular file: not following it"},
        {"a FIFO as the log in the sticky folder",
         [&] { return ::mkfifo(in("FIFO_LOG.TXT").c_str(), 0666) == 0; }, in("FIFO_LOG.TXT"),
         in("FIFO_LOG.TXT") + " is a FIFO, not a regular file: not writing there"},
        {"nobody's own file as the log in the sticky folder",
         [&] {
             const int fd = ::open(in("OWN_LOG.TXT").c_str(), O_WRONLY | O_CREAT | O_EXCL, 0666);
             return fd >= 0 && ::fchmod(fd, 0666) == 0 && ::close(fd) == 0;
         },
         in("OWN_LOG.TXT"), in("OWN_LOG.TXT") + " belongs to user nobody in a folder any user may write"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(test::AsNobody(c.plant), "");
        std::string error;
        EXPECT_FALSE(BoundedAppend(c.log, &error));
        EXPECT_NE(error.find(c.message), std::string::npos) << error;
        EXPECT_EQ(ReadText(secret), "root");
    }
}

// A FIFO in root's own folder (put there by a member of a group that may
// write it) is refused at once even while something reads it.
TEST(DownloadLogTest, AFifoWithAReaderIsRefusedWithoutWriting) {
    test::TempDir dir;
    const std::string log = dir.File("FW_LOG.TXT");
    ASSERT_EQ(::mkfifo(log.c_str(), 0666), 0);
    const int reader = ::open(log.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(reader, 0);
    std::string error;
    EXPECT_FALSE(BoundedAppend(log, &error));
    EXPECT_EQ(error, log + " is a FIFO, not a regular file: not writing there");
    char byte;
    EXPECT_EQ(::read(reader, &byte, 1), 0);  // nothing came, and the writer has gone
    ::close(reader);
}

// With no place known for the log, the upload's log line is refused with
// the remedy, never written to a shared folder.
TEST(DownloadLogTest, NoPlaceForTheLogIsRefusedWithTheRemedy) {
    std::string error;
    EXPECT_FALSE(AppendDownloadLog("", "/fw/a.bin", 1, &error));
    EXPECT_NE(error.find("there is no place for the download log"), std::string::npos) << error;
    EXPECT_NE(error.find("[log]"), std::string::npos) << error;
}

}  // namespace
}  // namespace kivo
