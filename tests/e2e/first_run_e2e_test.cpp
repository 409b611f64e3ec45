// A new user's first run: no settings file anywhere (an empty home, no
// $KIVO_CONFIG). kivo-cli and printer-sim say where the file was looked for
// and which example to start from; printer-sim serves with --answer-mask
// alone; a settings file the user may not read is named with the reason.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/run_process.h"
#include "tests/support/sim_process.h"
#include "tests/support/temp_dir.h"
#include "tests/support/upload_world.h"

namespace kivo {
namespace {

using test::Bytes;
using test::RunProcess;

const std::string kCli = KIVO_CLI_PATH;
const std::string kSim = PRINTER_SIM_PATH;

class FirstRunE2ETest : public ::testing::Test {
protected:
    void SetUp() override {
        if (std::filesystem::exists("/etc/kivo/kivo.conf")) {
            GTEST_SKIP() << "this machine has /etc/kivo/kivo.conf: there is no first run here";
        }
        std::filesystem::create_directories(home);
    }

    // A new user's environment: an empty home, no $KIVO_CONFIG.
    std::vector<std::string> NewUser() const { return {"HOME=" + home, "XDG_CONFIG_HOME=", "KIVO_CONFIG="}; }
    std::string Write(const std::string& name, const std::string& text) {
        return dir.Write(name, Bytes(text.begin(), text.end()));
    }

    test::TempDir dir;
    std::string home = dir.File("home");
    std::string image = dir.Write("fw.BIN", test::Pattern(2 * 1024 * 1024, 3));
};

TEST_F(FirstRunE2ETest, KivoCliAndPrinterSimNameThePlacesInOrderAndTheExample) {
    // Root reads no user's file, whatever HOME says.
    const std::string places =
        ::geteuid() == 0
            ? "in order: $KIVO_CONFIG (not set), /etc/kivo/kivo.conf (a program running as root (or "
              "set-user-id or set-group-id) reads no user's settings file)."
            : "in order: $KIVO_CONFIG (not set), " + home + "/.config/kivo/kivo.conf, /etc/kivo/kivo.conf.";
    const struct {
        const char* what;
        std::vector<std::string> argv;
    } cases[] = {
        {"kivo-cli upload", {kCli, "upload", "--port", "127.0.0.41", "--kind", "1", image}},
        {"printer-sim", {kSim, "--tcp", "127.0.0.41"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto r = RunProcess(c.argv, NewUser());
        EXPECT_EQ(r.exit_status, 78) << r.err;
        EXPECT_NE(r.err.find("No settings file was found"), std::string::npos) << r.err;
        EXPECT_NE(r.err.find(places), std::string::npos) << r.err;
        EXPECT_NE(r.err.find("start from the example /etc/kivo/kivo.conf.example"), std::string::npos) << r.err;
    }
    // The help says the places and the example as every user has them (the
    // manual page is made from it).
    for (const std::string& program : {kCli, kSim}) {
        const auto help = RunProcess({program, "--help"}, NewUser());
        EXPECT_EQ(help.exit_status, 0);
        EXPECT_NE(help.out.find("Settings: $KIVO_CONFIG, else $XDG_CONFIG_HOME/kivo/kivo.conf "
                                "(~/.config/kivo/kivo.conf when unset), else /etc/kivo/kivo.conf (as "
                                "root, or set-user-id or set-group-id: only $KIVO_CONFIG or "
                                "/etc/kivo/kivo.conf, and only a file that belongs to root and that no "
                                "group or other user may write); the example to start from: "
                                "/etc/kivo/kivo.conf.example."),
                  std::string::npos)
            << help.out;
        EXPECT_EQ(help.out.find(home), std::string::npos) << help.out;
    }
}

// printer-sim takes the mask from --answer-mask, over the settings file's:
// kivo-cli with the same mask uploads, one with the file's does not pass
// the handshake.
TEST_F(FirstRunE2ETest, PrinterSimWithAnswerMaskServesKivoCliWithTheSameMask) {
    const std::string store = dir.File("store");
    const std::string file_mask_conf = Write("sim.conf", "[service]\nanswer-mask = 01 02 03 04 05\n");
    std::vector<std::string> sim_env = NewUser();
    sim_env.back() = "KIVO_CONFIG=" + file_mask_conf;
    test::SimProcess sim(kSim, {"--tcp", "127.0.0.42", "--answer-mask", "a5 5A 0f F0 3c", "--store", store},
                         sim_env, dir.File("sim.log"), 1);
    ASSERT_TRUE(sim.ready());

    const std::string same = Write("same.conf", "[service]\nanswer-mask = A5 5A 0F F0 3C\n[log]\npath = " +
                                                     dir.File("FW_LOG.TXT") + "\n");
    auto r = RunProcess({kCli, "upload", "--port", "127.0.0.42", "--kind", "1", image}, {"KIVO_CONFIG=" + same});
    EXPECT_EQ(r.exit_status, 0) << r.err;
    EXPECT_TRUE(std::filesystem::exists(store + "/frame-0001-kind1.bin"));

    const std::string other = Write("other.conf", "[service]\nanswer-mask = 01 02 03 04 05\n[log]\npath = " +
                                                      dir.File("FW_LOG.TXT") + "\n");
    r = RunProcess({kCli, "upload", "--port", "127.0.0.42", "--kind", "1", image}, {"KIVO_CONFIG=" + other});
    EXPECT_EQ(r.exit_status, 3) << r.err;
    EXPECT_EQ(sim.Stop(), 0);
}

TEST_F(FirstRunE2ETest, AMalformedAnswerMaskOptionIsRefusedWithTheFormat) {
    for (const char* mask : {"A5 5A 0F F0", "A55A0FF03C", "G5 5A 0F F0 3C", ""}) {
        SCOPED_TRACE(mask);
        const auto r = RunProcess({kSim, "--tcp", "127.0.0.43", "--answer-mask", mask}, NewUser());
        EXPECT_EQ(r.exit_status, 64) << r.err;
        EXPECT_NE(r.err.find("five bytes in hex"), std::string::npos) << r.err;
    }
}

// A settings file the user may not read: the reason, with who may read it.
// As root (who reads every file) kivo-cli runs as nobody.
TEST_F(FirstRunE2ETest, AnUnreadableSettingsFileSaysWhoMayReadIt) {
    const std::string conf = Write("kivo.conf", "[service]\nanswer-mask = 01 02 03 04 05\n");
    std::vector<std::string> argv = {kCli, "ports"};
    std::string expected;
    if (::geteuid() == 0) {
        ASSERT_EQ(::chmod(conf.c_str(), 0600), 0);
        ASSERT_EQ(::chown(conf.c_str(), 0, 0), 0);
        // nobody needs to reach the file's folder, and to run kivo-cli.
        ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
        argv.insert(argv.begin(), {"/usr/bin/setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups"});
        expected = "permission denied: readable only by the user root (root:root, mode 0600), not by user nobody";
    } else {
        ASSERT_EQ(::chmod(conf.c_str(), 0000), 0);
        expected = "permission denied: readable by no user but the administrator";
    }
    const auto r = RunProcess(argv, {"KIVO_CONFIG=" + conf});
    EXPECT_EQ(r.exit_status, 78) << r.err;
    EXPECT_NE(r.err.find("kivo-cli: settings file " + conf + ": cannot be read: " + expected), std::string::npos)
        << r.err;

    // A folder in the file's place: the system's reason.
    const auto folder = RunProcess({kCli, "ports"}, {"KIVO_CONFIG=" + home});
    EXPECT_EQ(folder.exit_status, 78);
    EXPECT_NE(folder.err.find(home + ": cannot be read: is a directory"), std::string::npos) << folder.err;
}

}  // namespace
}  // namespace kivo
