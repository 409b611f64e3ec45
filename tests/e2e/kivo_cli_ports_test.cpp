// kivo-cli ports and the settings file, run as a program.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "platform/posix/unique_fd.h"
#include "tests/support/open_watch.h"
#include "tests/support/run_process.h"
#include "tests/support/temp_dir.h"

namespace kivo {
namespace {

using test::RunProcess;
using win::posix::UniqueFd;

const std::string kCli = KIVO_CLI_PATH;

std::string LineOf(const std::string& text, const std::string& start) {
    const std::size_t at = text.find("\n" + start);
    const std::size_t from = text.rfind(start, 0) == 0 ? 0 : (at == std::string::npos ? at : at + 1);
    if (from == std::string::npos) {
        return {};
    }
    return text.substr(from, text.find('\n', from) - from);
}

TEST(KivoCliPortsTest, ShowsMappedDevicesAndWhetherTheyCanBeOpened) {
    test::TempDir dir;
    UniqueFd master(::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC));
    ASSERT_TRUE(master.IsValid());
    ASSERT_EQ(::grantpt(master.Get()), 0);
    ASSERT_EQ(::unlockpt(master.Get()), 0);
    const std::string slave = ::ptsname(master.Get());
    const std::string conf = dir.File("kivo.conf");
    {
        const std::string text = "[ports]\nCOM3 = " + slave + "\nLPT2 = " + dir.File("no-lp") +
                                 "\nCOM10 = " + dir.path().string() + "\n";
        dir.Write("kivo.conf", std::vector<std::uint8_t>(text.begin(), text.end()));
    }
    auto r = RunProcess({kCli, "ports"}, {"KIVO_CONFIG=" + conf});
    ASSERT_EQ(r.exit_status, 0) << r.err;
    EXPECT_NE(LineOf(r.out, "COM3").find(slave + " "), std::string::npos) << r.out;
    EXPECT_NE(LineOf(r.out, "COM3").find("free"), std::string::npos) << r.out;
    EXPECT_NE(LineOf(r.out, "LPT2").find("missing"), std::string::npos) << r.out;
    EXPECT_NE(LineOf(r.out, "COM10").find("not a device"), std::string::npos) << r.out;
    EXPECT_NE(LineOf(r.out, "LPT1").find("/dev/lp0"), std::string::npos) << r.out;
    EXPECT_NE(LineOf(r.out, "COM2").find("/dev/ttyS1"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("USB "), std::string::npos);
}

TEST(KivoCliPortsTest, ListsThePortsWithoutOpeningTheirDevices) {
    // An open raises a serial port's DTR and RTS: the list must not do it to
    // devices nobody asked to use. COM3 is a device node made in a scratch
    // folder (/dev/null's numbers, which any open reaches), so that its
    // opens can be counted there.
    if (::geteuid() != 0) {
        GTEST_SKIP() << "needs root to make a device node";
    }
    test::TempDir dir;
    const std::string node = dir.File("ttyKIVO");
    ASSERT_EQ(::mknod(node.c_str(), S_IFCHR | 0660, makedev(1, 3)), 0);
    const std::string conf = dir.File("kivo.conf");
    {
        const std::string text = "[ports]\nCOM3 = " + node + "\n";
        dir.Write("kivo.conf", std::vector<std::uint8_t>(text.begin(), text.end()));
    }
    test::OpenWatch watch(node);
    ASSERT_TRUE(watch.ok());
    // Held by another program: that is not seen without an open, so the
    // list does not say it (an upload's failed open does).
    UniqueFd holder(::open(node.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC));
    ASSERT_EQ(::flock(holder.Get(), LOCK_EX | LOCK_NB), 0);
    ASSERT_EQ(watch.Opens(), 1);

    const auto text = RunProcess({kCli, "ports"}, {"KIVO_CONFIG=" + conf});
    ASSERT_EQ(text.exit_status, 0) << text.err;
    EXPECT_NE(LineOf(text.out, "COM3").find(node + " "), std::string::npos) << text.out;
    EXPECT_NE(LineOf(text.out, "COM3").find("free"), std::string::npos) << text.out;
    const auto json = RunProcess({kCli, "ports", "--json"}, {"KIVO_CONFIG=" + conf});
    ASSERT_EQ(json.exit_status, 0) << json.err;
    EXPECT_NE(json.out.find("\"" + node + "\""), std::string::npos) << json.out;
    EXPECT_EQ(watch.Opens(), 0) << "kivo-cli ports opened the device";
}

TEST(KivoCliPortsTest, MalformedSettingsAreRefusedWithFileAndLine) {
    test::TempDir dir;
    const std::string text = "[ports]\n\nCOM11 = /dev/ttyS10\n";
    const std::string conf = dir.Write("bad.conf", std::vector<std::uint8_t>(text.begin(), text.end()));
    const auto r = RunProcess({kCli, "ports"}, {"KIVO_CONFIG=" + conf});
    EXPECT_EQ(r.exit_status, 78);
    EXPECT_NE(r.err.find(conf + ", line 3: unknown port name 'COM11'"), std::string::npos) << r.err;
    EXPECT_TRUE(r.out.empty());
    // Help still works with a broken settings file.
    EXPECT_EQ(RunProcess({kCli, "--help"}, {"KIVO_CONFIG=" + conf}).exit_status, 0);
}

}  // namespace
}  // namespace kivo
