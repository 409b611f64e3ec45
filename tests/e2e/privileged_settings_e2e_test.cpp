// kivo-cli and printer-sim run as root with an environment a user left
// behind (sudo -E, su -m): the settings file in that user's home, which the
// user nobody wrote, must not decide which devices the port names open or
// whether a printer passes the handshake; a $KIVO_CONFIG that nobody owns is
// refused. The same file still serves nobody's own runs.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/run_process.h"
#include "tests/support/temp_dir.h"
#include "tests/support/upload_world.h"

namespace kivo {
namespace {

using test::RunProcess;

const std::string kCli = KIVO_CLI_PATH;
const std::string kSim = PRINTER_SIM_PATH;
const std::vector<std::string> kAsNobody = {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534",
                                            "--clear-groups"};

// The line of `text` that begins with `start`.
std::string LineOf(const std::string& text, const std::string& start) {
    const std::size_t from = text.rfind(start, 0) == 0 ? 0 : text.find("\n" + start);
    if (from == std::string::npos) return {};
    const std::size_t begin = from == 0 ? 0 : from + 1;
    return text.substr(begin, text.find('\n', begin) - begin);
}

std::vector<std::string> Prefixed(std::vector<std::string> prefix, const std::vector<std::string>& argv) {
    prefix.insert(prefix.end(), argv.begin(), argv.end());
    return prefix;
}

class PrivilegedSettingsE2ETest : public ::testing::Test {
protected:
    void SetUp() override {
        if (::geteuid() != 0) {
            GTEST_SKIP() << "needs root: the test runs kivo-cli as root and writes nobody's files as nobody";
        }
        // nobody reaches its home through the scratch folder, and owns the home.
        ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
        std::filesystem::create_directories(home);
        ASSERT_EQ(::chown(home.c_str(), 65534, 65534), 0);
        // nobody writes its own settings, as nobody: COM3 to a device of its
        // choosing, an answer mask, a log of its choosing.
        const std::string text = "[ports]\nCOM3 = " + dir.File("ttyNOBODY") +
                                 "\n[log]\npath = " + home + "/FW_LOG.TXT" +
                                 "\n[service]\nanswer-mask = 01 02 03 04 05\n";
        const auto wrote = RunProcess(Prefixed(kAsNobody, {"/bin/sh", "-c",
                                                           "mkdir -p \"$1/.config/kivo\" && printf '%s' \"$2\" "
                                                           ">\"$1/.config/kivo/kivo.conf\"",
                                                           "sh", home, text}));
        ASSERT_EQ(wrote.exit_status, 0) << wrote.err;
        struct stat st{};
        ASSERT_EQ(::stat(user_file.c_str(), &st), 0);
        ASSERT_EQ(st.st_uid, 65534u);
    }

    test::TempDir dir;
    std::string home = dir.File("home");
    std::string user_file = home + "/.config/kivo/kivo.conf";
};

// Root with nobody's HOME or XDG_CONFIG_HOME: the file is skipped, said in
// one line that names it; COM3 stays /dev/ttyS2 and there is no answer mask.
// nobody's own run takes the file (COM3 is nobody's device).
TEST_F(PrivilegedSettingsE2ETest, RootDoesNotReadTheSettingsFileInAUsersHome) {
    const bool system_file = std::filesystem::exists("/etc/kivo/kivo.conf");
    const std::string skipped = "kivo-cli: warning: settings file " + user_file +
                                ": not read: a program running as root (or set-user-id or set-group-id) "
                                "reads only $KIVO_CONFIG or /etc/kivo/kivo.conf\n";
    const std::vector<std::string> envs[] = {
        {"HOME=" + home, "XDG_CONFIG_HOME=", "KIVO_CONFIG="},
        {"HOME=/root", "XDG_CONFIG_HOME=" + home + "/.config", "KIVO_CONFIG="},
    };
    for (const auto& env : envs) {
        SCOPED_TRACE(env[1]);
        const auto r = RunProcess({kCli, "ports"}, env);
        EXPECT_NE(r.err.find(skipped), std::string::npos) << r.err;
        if (system_file) continue;
        EXPECT_EQ(r.exit_status, 0) << r.err;
        EXPECT_NE(LineOf(r.out, "COM3").find("/dev/ttyS2"), std::string::npos) << r.out;
        EXPECT_EQ(r.out.find("ttyNOBODY"), std::string::npos) << r.out;

        // No answer mask: the upload stops before any port, and the places
        // named are those root reads.
        const std::string image = dir.Write("fw.BIN", test::Pattern(2 * 1024 * 1024, 3));
        const auto up = RunProcess({kCli, "upload", "--port", "127.0.0.45", "--kind", "1", image}, env);
        EXPECT_EQ(up.exit_status, 78) << up.err;
        EXPECT_NE(up.err.find("in order: $KIVO_CONFIG (not set), /etc/kivo/kivo.conf (a program running as "
                              "root"),
                  std::string::npos)
            << up.err;
        EXPECT_EQ(up.err.find(user_file + ","), std::string::npos) << up.err;
    }

    // nobody's own run reads its file: COM3 is its device.
    const auto own = RunProcess(Prefixed(kAsNobody, {kCli, "ports"}), envs[0]);
    EXPECT_EQ(own.exit_status, 0) << own.err;
    EXPECT_NE(LineOf(own.out, "COM3").find(dir.File("ttyNOBODY")), std::string::npos) << own.out;
    EXPECT_EQ(own.err.find("warning"), std::string::npos) << own.err;
}

// $KIVO_CONFIG naming nobody's file, or a file of root's that others may
// write: refused for root, with the file, its owner and mode, and why.
TEST_F(PrivilegedSettingsE2ETest, RootRefusesAKivoConfigThatAnotherUserOwnsOrMayWrite) {
    const std::string why = ": is not used by a program running as root (or set-user-id or set-group-id): ";
    const std::string rule =
        "; such a run takes its settings only from a file that belongs to root and that no group or other "
        "user may write";
    for (const std::string& program : {kCli, kSim}) {
        SCOPED_TRACE(program);
        const std::vector<std::string> argv =
            program == kCli ? std::vector<std::string>{kCli, "ports"}
                            : std::vector<std::string>{kSim, "--tcp", "127.0.0.46"};
        const std::string name = program == kCli ? "kivo-cli" : "printer-sim";
        const auto r = RunProcess(argv, {"KIVO_CONFIG=" + user_file});
        EXPECT_EQ(r.exit_status, 78) << r.err;
        EXPECT_NE(r.err.find(name + ": settings file " + user_file + why +
                             "it belongs to user nobody (nobody:nogroup, mode 0644)" + rule),
                  std::string::npos)
            << r.err;
        EXPECT_EQ(r.out.find("ttyNOBODY"), std::string::npos) << r.out;
    }

    // Root's own file, which nobody's group may write.
    const std::string shared = dir.Write("shared.conf", {'[', 'l', 'o', 'g', ']', '\n'});
    ASSERT_EQ(::chown(shared.c_str(), 0, 65534), 0);
    ASSERT_EQ(::chmod(shared.c_str(), 0664), 0);
    auto r = RunProcess({kCli, "ports"}, {"KIVO_CONFIG=" + shared});
    EXPECT_EQ(r.exit_status, 78) << r.err;
    EXPECT_NE(r.err.find("kivo-cli: settings file " + shared + why + "its group may write it (root:nogroup, mode 0664)" +
                         rule),
              std::string::npos)
        << r.err;
    // Made root's alone, it is taken.
    ASSERT_EQ(::chmod(shared.c_str(), 0644), 0);
    r = RunProcess({kCli, "ports"}, {"KIVO_CONFIG=" + shared});
    EXPECT_EQ(r.exit_status, 0) << r.err;
}

}  // namespace
}  // namespace kivo
