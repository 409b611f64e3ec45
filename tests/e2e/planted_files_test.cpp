// What another local user put where root's programs write: kivo-cli's
// download log and printer-sim's store, run as root while the user nobody
// plays the attacker in a scratch folder that, like /var/tmp, anyone may
// write. Nothing planted is followed or waited on, the root-only file stays
// as it was, and the programs say which folder they refused and why.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "tests/support/as_nobody.h"
#include "tests/support/dev_settings.h"
#include "tests/support/run_process.h"
#include "tests/support/sim_process.h"
#include "tests/support/temp_dir.h"

namespace kivo {
namespace {

using Bytes = std::vector<std::uint8_t>;
using test::RunProcess;

const std::string kCli = KIVO_CLI_PATH;
const std::string kSim = PRINTER_SIM_PATH;

// A program that waits on a FIFO would never end: each run is bounded.
std::vector<std::string> Bounded(std::vector<std::string> argv) {
    argv.insert(argv.begin(), {"/usr/bin/timeout", "-s", "KILL", "60"});
    return argv;
}

std::string Text(const std::string& path) {
    const Bytes bytes = test::ReadAll(path);
    return std::string(bytes.begin(), bytes.end());
}

class PlantedFilesTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (::geteuid() != 0) {
            GTEST_SKIP() << "needs root, with the user nobody as the other user";
        }
        ASSERT_EQ(::chmod(dir.path().c_str(), 01777), 0);
        secret = dir.Write("secret", {'r', 'o', 'o', 't'});
        ASSERT_EQ(::chmod(secret.c_str(), 0600), 0);
        // The settings stay in a folder of root's alone.
        ASSERT_EQ(::mkdir(dir.File("conf").c_str(), 0700), 0);
    }

    std::vector<std::string> Env(const std::string& log) {
        const std::string text = "[log]\npath = " + log + "\n" + test::DevelopmentServiceSection();
        return {"KIVO_CONFIG=" + dir.Write("conf/kivo-" + std::to_string(++confs) + ".conf", Bytes(text.begin(), text.end()))};
    }

    test::TempDir dir;
    std::string secret;
    int confs = 0;
};

TEST_F(PlantedFilesTest, AnUploadNeverLogsThroughAnotherUsersLinkOrFifo) {
    const std::string kivo = dir.File("kivo");
    const std::string fifo_folder = dir.File("kivo-fifo");
    const struct {
        const char* name;
        std::function<bool()> plant;  // done as nobody
        std::string folder;
    } cases[] = {
        {"the log linked to a root-only file",
         [&] {
             return ::mkdir(kivo.c_str(), 0777) == 0 && ::chmod(kivo.c_str(), 0777) == 0 &&
                    ::symlink(secret.c_str(), (kivo + "/FW_LOG.TXT").c_str()) == 0;
         },
         kivo},
        {"a FIFO as the log",
         [&] {
             return ::mkdir(fifo_folder.c_str(), 0755) == 0 &&
                    ::mkfifo((fifo_folder + "/FW_LOG.TXT").c_str(), 0666) == 0;
         },
         fifo_folder},
    };
    test::SimProcess sim(kSim, {"--tcp", "127.0.0.61", "--store", dir.File("store")},
                         {"KIVO_CONFIG=" + test::DevelopmentSettingsPath()}, dir.File("sim.log"), 1);
    ASSERT_TRUE(sim.ready());
    const std::string font = dir.Write("f.fnt", Bytes(500, 9));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(test::AsNobody(c.plant), "");
        const auto r = RunProcess(Bounded({kCli, "upload", "--port", "127.0.0.61", "--kind", "6", font}),
                                  Env(c.folder + "/FW_LOG.TXT"));
        EXPECT_EQ(r.exit_status, 0) << r.err;  // the printer has the font
        EXPECT_NE(r.err.find("upload finished"), std::string::npos) << r.err;
        EXPECT_NE(r.err.find("could not be written to the download log: the folder " + c.folder +
                             " belongs to user nobody, not to root: not writing the download log there"),
                  std::string::npos)
            << r.err;
        EXPECT_EQ(Text(secret), "root");
    }
    EXPECT_EQ(sim.Stop(), 0);
}

// printer-sim refuses at start-up a store folder another user could change,
// before any frame comes; what was planted in it stays untouched.
TEST_F(PlantedFilesTest, PrinterSimRefusesAStoreFolderOthersCanChange) {
    const std::string other = dir.Write("other", {'o', 'k'});
    ASSERT_EQ(::chmod(other.c_str(), 0600), 0);
    const std::string nobodys = dir.File("store-nobody");
    const std::string open_to_all = dir.File("store-open");
    ASSERT_EQ(::mkdir(open_to_all.c_str(), 0700), 0);
    ASSERT_EQ(::chmod(open_to_all.c_str(), 0777), 0);
    const auto plant = [&](const std::string& store) {
        return test::AsNobody([&] {
            return ::symlink(secret.c_str(), (store + "/frame-0001-kind6.bin.part").c_str()) == 0 &&
                   ::symlink(other.c_str(), (store + "/frames.jsonl").c_str()) == 0;
        });
    };
    ASSERT_EQ(test::AsNobody([&] { return ::mkdir(nobodys.c_str(), 0777) == 0 && ::chmod(nobodys.c_str(), 0777) == 0; }),
              "");
    const struct {
        std::string store;
        std::string message;
    } cases[] = {
        {nobodys, "printer-sim: cannot keep frames: the folder " + nobodys +
                      " belongs to user nobody, not to root: not writing the frames there\n"},
        {open_to_all, "printer-sim: cannot keep frames: any user may write in the folder " + open_to_all +
                          " (mode 0777, no sticky bit): not writing the frames there\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.store);
        ASSERT_EQ(plant(c.store), "");
        const auto r = RunProcess(Bounded({kSim, "--tcp", "127.0.0.62", "--store", c.store}),
                                  {"KIVO_CONFIG=" + test::DevelopmentSettingsPath()});
        EXPECT_EQ(r.exit_status, 1);
        EXPECT_EQ(r.err, c.message);
        EXPECT_EQ(Text(secret), "root");
        EXPECT_EQ(Text(other), "ok");
    }
}

// A store folder made by printer-sim is its user's alone (and so are the
// folders made on the way); each frame lands whole under its name, with no
// temporary file left beside it.
TEST_F(PlantedFilesTest, PrinterSimMakesItsStoreForItsUserAlone) {
    const std::string store = dir.File("new/store");
    {
        test::SimProcess sim(kSim, {"--tcp", "127.0.0.63", "--store", store},
                             {"KIVO_CONFIG=" + test::DevelopmentSettingsPath()}, dir.File("sim.log"), 1);
        ASSERT_TRUE(sim.ready());
        const Bytes font(700, 5);
        const auto r = RunProcess({kCli, "upload", "--port", "127.0.0.63", "--kind", "6", "--no-log",
                                   dir.Write("f.fnt", font)},
                                  {"KIVO_CONFIG=" + test::DevelopmentSettingsPath()});
        EXPECT_EQ(r.exit_status, 0) << r.err;
        EXPECT_EQ(sim.Stop(), 0);
        EXPECT_EQ(test::ReadAll(store + "/frame-0001-kind6.bin"), font);
    }
    for (const std::string& folder : {dir.File("new"), store}) {
        struct stat st{};
        ASSERT_EQ(::stat(folder.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 0700u) << folder;
    }
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(store)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"frame-0001-kind6.bin", "frames.jsonl"}));
}

}  // namespace
}  // namespace kivo
