// kivo-cli frame, run as a program.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "kivo_version.h"
#include "platform/posix/unique_fd.h"
#include "tests/support/run_process.h"
#include "tests/support/temp_dir.h"

namespace kivo {
namespace {

using Bytes = std::vector<std::uint8_t>;
using test::RunProcess;

const std::string kCli = KIVO_CLI_PATH;

class KivoCliFrameTest : public ::testing::Test {
protected:
    test::TempDir dir;
};

TEST_F(KivoCliFrameTest, WritesTheExactFrame) {
    const std::string font = dir.Write("font.fnt", {'a', 'b', 'c'});
    const std::string out = dir.File("frame.bin");
    const auto r = RunProcess({kCli, "frame", "--kind", "6", font, "-o", out});
    ASSERT_EQ(r.exit_status, 0) << r.err;
    EXPECT_EQ(test::ReadAll(out), (Bytes{0x1C, 0x7E, 0x00, 0x00, 0x03, 0x01, 0x61, 0x62, 0x63, 0x60}));
    EXPECT_TRUE(r.err.empty()) << r.err;
}

TEST_F(KivoCliFrameTest, LinkChoosesKindThreesWindowAndNetworkIsTheDefault) {
    Bytes image(2 * 1024 * 1024);
    for (std::size_t i = 0; i < image.size(); ++i) {
        image[i] = static_cast<std::uint8_t>(i >> 15);  // each 32 KiB block has its own value
    }
    const std::string fw = dir.Write("fw.bin", image);
    for (const auto& [link, block] :
         std::vector<std::pair<std::string, int>>{{"serial", 62}, {"parallel", 62}, {"usb", 63},
                                                  {"network", 63}, {"", 63}}) {
        SCOPED_TRACE(link);
        const std::string out = dir.File("f3-" + link + ".bin");
        std::vector<std::string> args = {kCli, "frame", "--kind", "3", fw, "-o", out};
        if (!link.empty()) {
            args.insert(args.end(), {"--link", link});
        }
        const auto r = RunProcess(args);
        ASSERT_EQ(r.exit_status, 0) << r.err;
        const Bytes frame = test::ReadAll(out);
        ASSERT_EQ(frame.size(), 32775u);
        EXPECT_EQ(frame[6], block);
        EXPECT_EQ(frame[6 + 32767], block);
    }
}

TEST_F(KivoCliFrameTest, WritesToStandardOutput) {
    const std::string font = dir.Write("small.fnt", {0x41, 0x42, 0x43});
    const auto r = RunProcess({kCli, "frame", "-k", "8", font, "-o", "-"});
    ASSERT_EQ(r.exit_status, 0) << r.err;
    const auto f = RunProcess({kCli, "frame", "-k", "8", font, "-o", dir.File("frame.bin")});
    ASSERT_EQ(f.exit_status, 0) << f.err;
    const auto written = test::ReadAll(dir.File("frame.bin"));
    EXPECT_EQ(r.out, std::string(written.begin(), written.end()));
    EXPECT_EQ(r.out.size(), 10u);  // header, three bytes, checksum
    EXPECT_EQ(r.out.substr(0, 2), "\x1C\x7E");
}

TEST_F(KivoCliFrameTest, RefusesBadInputClearlyAndWritesNothing) {
    const std::string font = dir.Write("font.fnt", {'a'});
    ASSERT_EQ(::mkdir(dir.File("folder").c_str(), 0755), 0);
    ASSERT_EQ(::mkfifo(dir.File("fifo").c_str(), 0644), 0);
    const std::string out = dir.File("out.bin");
    const struct {
        const char* name;
        std::vector<std::string> args;
        int status;
        std::string message;  // part of what standard error must say
    } cases[] = {
        {"missing file", {"--kind", "1", dir.File("nope.bin"), "-o", out}, 66, "nope.bin': no such file"},
        {"directory", {"--kind", "1", dir.File("folder"), "-o", out}, 66, "folder': is a directory"},
        {"fifo", {"--kind", "6", dir.File("fifo"), "-o", out}, 66, "fifo': not a regular file"},
        {"kind 0", {"--kind", "0", font, "-o", out}, 64, "--kind"},
        {"kind 9", {"--kind", "9", font, "-o", out}, 64, "--kind"},
        {"kind not a number", {"--kind", "one", font, "-o", out}, 64, "--kind"},
        {"unknown link", {"--kind", "1", "--link", "wifi", font, "-o", out}, 64, "wifi"},
        {"no output", {"--kind", "1", font}, 64, "--output"},
        {"no file", {"--kind", "1", "-o", out}, 64, "FILE"},
        {"output folder missing", {"--kind", "6", font, "-o", dir.File("no/such/dir/out.bin")}, 73,
         "out.bin': No such file or directory"},
        {"output is a directory", {"--kind", "6", font, "-o", dir.File("folder")}, 73, "folder'"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> argv = {kCli, "frame"};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        const auto r = RunProcess(argv);
        EXPECT_EQ(r.exit_status, c.status) << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        EXPECT_FALSE(std::filesystem::exists(out));
    }
    // Nothing half-written is left behind.
    for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
        EXPECT_EQ(entry.path().string().find(".part."), std::string::npos) << entry.path();
    }
}

// The frame of a three-byte font ("abc"), kind 6.
const Bytes kAbcFrame = {0x1C, 0x7E, 0x00, 0x00, 0x03, 0x01, 0x61, 0x62, 0x63, 0x60};

// Reads what came to `fd`, up to `size` bytes, waiting at most 5 s in all.
Bytes ReadUpTo(int fd, std::size_t size) {
    Bytes got;
    pollfd p{fd, POLLIN, 0};
    while (got.size() < size && ::poll(&p, 1, 5000) > 0) {
        std::uint8_t buffer[64];
        const ssize_t n = ::read(fd, buffer, std::min(sizeof buffer, size - got.size()));
        if (n <= 0) break;
        got.insert(got.end(), buffer, buffer + n);
    }
    return got;
}

std::vector<std::string> Names(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

// -o names where the frame goes, as a shell's '>' would: a device, FIFO or
// terminal is written in place and stays what it is (-o /dev/null
// discards), never replaced by a file. Each run is bounded in time.
TEST_F(KivoCliFrameTest, ADeviceFifoOrTerminalIsWrittenInPlace) {
    const std::string font = dir.Write("abc.fnt", {'a', 'b', 'c'});
    const auto frame_to = [&](const std::string& out) {
        return RunProcess({"/usr/bin/timeout", "-s", "KILL", "30", kCli, "frame", "-k", "6", font, "-o", out});
    };
    // A terminal: its bytes come out at the master side.
    win::posix::UniqueFd master(::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC));
    ASSERT_TRUE(master.IsValid());
    ASSERT_EQ(::grantpt(master.Get()), 0);
    ASSERT_EQ(::unlockpt(master.Get()), 0);
    const std::string terminal = ::ptsname(master.Get());
    {
        win::posix::UniqueFd slave(::open(terminal.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC));
        ASSERT_TRUE(slave.IsValid());
        termios raw{};
        ASSERT_EQ(::tcgetattr(slave.Get(), &raw), 0);
        ::cfmakeraw(&raw);
        ASSERT_EQ(::tcsetattr(slave.Get(), TCSANOW, &raw), 0);
        const auto r = frame_to(terminal);
        ASSERT_EQ(r.exit_status, 0) << r.err;
        EXPECT_EQ(ReadUpTo(master.Get(), kAbcFrame.size()), kAbcFrame);
    }
    // A FIFO: its reader reads the frame.
    const std::string fifo = dir.File("fifo");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    win::posix::UniqueFd reader(::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    ASSERT_TRUE(reader.IsValid());
    const auto f = frame_to(fifo);
    ASSERT_EQ(f.exit_status, 0) << f.err;
    EXPECT_EQ(ReadUpTo(reader.Get(), kAbcFrame.size() + 1), kAbcFrame);
    struct stat st{};
    ASSERT_EQ(::lstat(fifo.c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
    // A character device with /dev/null's numbers, made in the scratch
    // folder (root only): it discards, and stays a device.
    const std::string null = dir.File("null");
    if (::mknod(null.c_str(), S_IFCHR | 0666, makedev(1, 3)) != 0) {
        GTEST_SKIP() << "mknod needs root: " << null;
    }
    const auto n = frame_to(null);
    ASSERT_EQ(n.exit_status, 0) << n.err;
    ASSERT_EQ(::lstat(null.c_str(), &st), 0);
    EXPECT_TRUE(S_ISCHR(st.st_mode));
    EXPECT_EQ(st.st_rdev, makedev(1, 3));
    EXPECT_EQ(Names(dir.path()), (std::vector<std::string>{"abc.fnt", "fifo", "null"}));
}

// A link is followed: what it points to is replaced whole (in its own
// folder) and the link stays; an existing file keeps its mode, and its owner
// when root writes it.
TEST_F(KivoCliFrameTest, ALinkIsFollowedAndAFileKeepsItsModeAndOwner) {
    const std::string font = dir.Write("abc.fnt", {'a', 'b', 'c'});
    const std::string real = dir.Write("real.bin", {'o', 'l', 'd'});
    ASSERT_EQ(::chmod(real.c_str(), 0604), 0);
    const bool root = ::geteuid() == 0;
    if (root) {
        ASSERT_EQ(::chown(real.c_str(), 65534, 65534), 0);
    }
    ASSERT_EQ(::mkdir(dir.File("links").c_str(), 0755), 0);
    const std::string link = dir.File("links/frame.bin");
    ASSERT_EQ(::symlink("../real.bin", link.c_str()), 0);
    const auto r = RunProcess({kCli, "frame", "-k", "6", font, "-o", link});
    ASSERT_EQ(r.exit_status, 0) << r.err;
    EXPECT_EQ(test::ReadAll(real), kAbcFrame);
    std::error_code ec;
    EXPECT_EQ(std::filesystem::read_symlink(link, ec), "../real.bin");
    struct stat st{};
    ASSERT_EQ(::lstat(real.c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(st.st_mode & 07777, 0604u);
    if (root) {
        EXPECT_EQ(st.st_uid, 65534u);
        EXPECT_EQ(st.st_gid, 65534u);
    }
    EXPECT_EQ(Names(dir.path()), (std::vector<std::string>{"abc.fnt", "links", "real.bin"}));
    EXPECT_EQ(Names(dir.File("links")), (std::vector<std::string>{"frame.bin"}));
}

// A write that fails half-way (the file size limit reached) leaves the old
// file as it was and no temporary file beside it.
TEST_F(KivoCliFrameTest, AFailedWriteLeavesTheOldFileAndNothingElse) {
    // The limit holds for the messages' file too: it takes them, not the frame.
    const std::string font = dir.Write("abc.fnt", Bytes(8000, 'f'));
    const std::string out = dir.Write("out.bin", {'o', 'l', 'd'});
    const auto r = RunProcess({"/usr/bin/prlimit", "--fsize=4096", "--", kCli, "frame", "-k", "6", font, "-o", out});
    EXPECT_EQ(r.exit_status, 73) << r.err;
    EXPECT_NE(r.err.find("cannot write '" + out + "': File too large"), std::string::npos) << r.err;
    EXPECT_EQ(test::ReadAll(out), (Bytes{'o', 'l', 'd'}));
    EXPECT_EQ(Names(dir.path()), (std::vector<std::string>{"abc.fnt", "out.bin"}));
}

TEST_F(KivoCliFrameTest, NoSubcommandIsAUsageError) {
    const auto r = RunProcess({kCli});
    EXPECT_EQ(r.exit_status, 64);
    const auto help = RunProcess({kCli, "frame", "--help"});
    EXPECT_EQ(help.exit_status, 0);
    EXPECT_NE(help.out.find("--kind"), std::string::npos);
}

// --version and --help answer on standard output with status 0 and read no
// settings (the file named here does not exist); a bad option is a usage
// error told on standard error.
TEST_F(KivoCliFrameTest, VersionAndHelpOnStandardOutputABadOptionOnStandardError) {
    const std::vector<std::string> env = {"KIVO_CONFIG=" + dir.File("missing.conf")};
    const auto version = RunProcess({kCli, "--version"}, env);
    EXPECT_EQ(version.exit_status, 0);
    EXPECT_EQ(version.out, std::string("kivo-cli ") + KIVO_VERSION + "\n");
    EXPECT_EQ(version.err, "");
    const auto help = RunProcess({kCli, "--help"}, env);
    EXPECT_EQ(help.exit_status, 0);
    EXPECT_EQ(help.out.rfind("kivo-cli: downloads firmware", 0), 0u) << help.out;
    EXPECT_NE(help.out.find("--version"), std::string::npos) << help.out;
    EXPECT_EQ(help.err, "");
    const auto bad = RunProcess({kCli, "--no-such-option"}, env);
    EXPECT_EQ(bad.exit_status, 64);
    EXPECT_EQ(bad.out, "");
    EXPECT_NE(bad.err.find("--no-such-option"), std::string::npos) << bad.err;
}

}  // namespace
}  // namespace kivo
