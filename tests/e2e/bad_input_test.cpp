// kivo-cli under bad input: each case ends with a clear message naming what
// is wrong, the right exit status, and no partial effect (nothing reaches the
// printer, no log line) — or, where the printer already has the file, says
// plainly what else went wrong.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/posix/unique_fd.h"
#include "tests/support/dev_settings.h"
#include "tests/support/json_lines.h"
#include "tests/support/pseudo_terminal.h"
#include "tests/support/run_process.h"
#include "tests/support/sim_process.h"
#include "tests/support/temp_dir.h"

namespace kivo {
namespace {

using Bytes = std::vector<std::uint8_t>;
using test::RunProcess;

const std::string kCli = KIVO_CLI_PATH;
const std::string kSim = PRINTER_SIM_PATH;

Bytes Pattern(std::size_t n) {
    Bytes b(n);
    for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<std::uint8_t>(i * 13 + (i >> 7));
    return b;
}

class BadInputTest : public ::testing::Test {
protected:
    void SetUp() override { WriteSettings(log); }

    void WriteSettings(const std::string& log_path) {
        const std::string text = "[ports]\nCOM3 = " + dir.File("ttyKIVO") + "\n[log]\npath = " + log_path +
                                 "\n" + test::DevelopmentServiceSection();
        conf = dir.Write("kivo.conf", Bytes(text.begin(), text.end()));
    }

    std::vector<std::string> Env() const { return {"KIVO_CONFIG=" + conf}; }

    std::unique_ptr<test::SimProcess> StartSim(std::vector<std::string> args) {
        args.insert(args.end(), {"--store", store});
        auto sim = std::make_unique<test::SimProcess>(kSim, args, Env(), dir.File("sim.log"), 1);
        EXPECT_TRUE(sim->ready()) << "printer-sim did not start";
        return sim;
    }

    test::ProcessResult Upload(const std::string& port, int kind, const std::string& file) {
        return RunProcess({kCli, "upload", "--port", port, "--kind", std::to_string(kind), file}, Env());
    }

    bool PrinterGotAFrame() const { return std::filesystem::exists(store + "/frames.jsonl"); }

    test::TempDir dir;
    std::string conf;
    std::string log = dir.File("log/FW_LOG.TXT");
    std::string store = dir.File("store");
};

TEST_F(BadInputTest, FilesThatCannotServeAreRefusedBeforeThePrinterIsTouched) {
    auto sim = StartSim({"--tcp", "127.0.0.41"});
    const std::string empty = dir.Write("empty.BIN", {});
    const std::string fifo = dir.File("fifo.BIN");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string folder = dir.File("folder.BIN");
    std::filesystem::create_directory(folder);
    const struct {
        std::string file;
        int kind;
        std::string message;
    } cases[] = {
        {empty, 1, "the file is empty"},
        {empty, 6, "the file is empty"},
        {fifo, 1, "not a regular file"},  // and no hang waiting for a writer
        {folder, 2, "is a directory"},
        {dir.File("missing.BIN"), 7, "no such file"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file + " kind " + std::to_string(c.kind));
        const auto r = Upload("127.0.0.41", c.kind, c.file);
        EXPECT_EQ(r.exit_status, 66);
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        EXPECT_NE(r.err.find(std::filesystem::path(c.file).filename().string()), std::string::npos) << r.err;
        const auto f = RunProcess({kCli, "frame", "--kind", std::to_string(c.kind), c.file, "-o", dir.File("out")}, Env());
        EXPECT_EQ(f.exit_status, 66) << f.err;
        EXPECT_FALSE(std::filesystem::exists(dir.File("out")));
    }
    EXPECT_FALSE(PrinterGotAFrame());
    EXPECT_TRUE(test::ReadLines(log).empty());
    EXPECT_EQ(sim->Stop(), 0);
}

TEST_F(BadInputTest, AnUnreadableFileIsRefused) {
    const std::string file = dir.Write("locked.BIN", Pattern(100));
    ::chmod(file.c_str(), 0);
    std::vector<std::string> argv = {kCli, "upload", "--port", "127.0.0.41", "--kind", "1", file};
    if (::geteuid() == 0) {
        // Root reads every file; an operator's account does not. kivo-cli runs
        // as the user nobody, who may pass the folder and read the settings.
        ASSERT_EQ(::chmod(dir.path().c_str(), 0711), 0);
        ASSERT_EQ(::chmod(conf.c_str(), 0644), 0);
        argv.insert(argv.begin(), {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"});
    }
    const auto r = RunProcess(argv, Env());
    EXPECT_EQ(r.exit_status, 66);
    EXPECT_NE(r.err.find("locked.BIN"), std::string::npos) << r.err;
}

TEST_F(BadInputTest, APathWithSpacesAndNonAsciiLettersWorksAndIsLoggedUnchanged) {
    auto sim = StartSim({"--tcp", "127.0.0.42"});
    const Bytes font = Pattern(3000);
    const std::string file = dir.Write("글꼴 파일 Ünïcode.fnt", font);
    const auto r = Upload("127.0.0.42", 6, file);
    ASSERT_EQ(r.exit_status, 0) << r.err;
    EXPECT_EQ(test::ReadAll(store + "/frame-0001-kind6.bin"), font);
    const auto lines = test::ReadLines(log);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].rfind(file + " ", 0), 0u) << lines[0];
    EXPECT_EQ(sim->Stop(), 0);
}

TEST_F(BadInputTest, PortTextsThatAreNoPortAreRefused) {
    const std::string file = dir.Write("fw.BIN", Pattern(100));
    for (const char* port : {"1.2.3", "256.1.1.1", "1.2.3.4.5", " 1.2.3.4", "1.2.3.4 ", "0x7f.0.0.1",
                             "1..2.3", "", "COM0", "COM11", "lpt4", "LPT4", "TCPIP", "printer_1"}) {
        SCOPED_TRACE(std::string("port '") + port + "'");
        const auto r = Upload(port, 1, file);
        EXPECT_EQ(r.exit_status, 64);
        EXPECT_NE(r.err.find(std::string("unknown port '") + port + "'"), std::string::npos) << r.err;
    }
}

// A firmware kind sends a fixed window of the 2 MiB image: a file that ends
// before its kind's window (only zeros would reach the flash) or is larger
// than the image is refused before the link is opened, with the file, its
// size and what the kind needs; kind 3's window is the link's.
TEST_F(BadInputTest, AFirmwareFileOutsideItsKindsWindowIsRefusedBeforeTheLinkOpens) {
    auto sim = StartSim({"--tcp", "127.0.0.45"});
    const struct {
        const char* name;
        std::size_t size;
        int kind;
        std::vector<std::string> ports;
        std::string message;  // after the file's name
    } cases[] = {
        {"FW1.BIN", 65536, 1, {"127.0.0.45"},
         " is 65,536 bytes, but F/W1 (kind 1) sends the bytes 1,572,864 to 1,769,471 of the "
         "2,097,152-byte firmware image, so the file must be longer than 1,572,864 bytes and at most "
         "2,097,152 bytes; nothing was sent to the printer"},
        {"HUGE.BIN", 20000000, 1, {"127.0.0.45"},
         " is 20,000,000 bytes, larger than the firmware image: F/W1 (kind 1)"},
        {"EDGE.BIN", 2 * 1024 * 1024 + 1, 4, {"127.0.0.45"}, " is 2,097,153 bytes, larger"},
        {"FW2.BIN", 0x1B0000, 2, {"127.0.0.45"}, " is 1,769,472 bytes, but F/W2 (kind 2)"},
        // Reaches kind 3's serial window, not its network window.
        {"FW3.BIN", 0x1F0001, 3, {"127.0.0.45"},
         " is 2,031,617 bytes, but F/W3 (kind 3) over USB or the network sends the bytes "
         "2,064,384 to 2,097,151"},
        {"FLASH2.BIN", 0x100000, 7, {"127.0.0.45"}, " is 1,048,576 bytes, but Flash #2 (kind 7) sends the bytes 1,048,576 to 2,097,151"},
        // Several ports: refused before any child starts.
        {"MANY.BIN", 65536, 5, {"127.0.0.45", "127.0.0.46"}, " is 65,536 bytes, but TEMP (kind 5)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string file = dir.Write(c.name, Bytes(c.size, 0x5A));
        std::vector<std::string> argv = {kCli, "upload", "--kind", std::to_string(c.kind), "--json"};
        for (const std::string& port : c.ports) argv.insert(argv.end(), {"--port", port});
        argv.push_back(dir.File(c.name));
        const auto r = RunProcess(argv, Env());
        const std::string message = "'" + file + "'" + c.message;
        EXPECT_EQ(r.exit_status, 66) << r.err;
        EXPECT_NE(r.err.find("kivo-cli: " + message), std::string::npos) << r.err;
        std::string bad;
        const auto lines = test::ParseJsonLines(r.out, bad);
        EXPECT_EQ(bad, "");
        ASSERT_EQ(lines.size(), 1u) << r.out;  // no stage: the link was never opened
        EXPECT_EQ(lines[0]["exit_status"], 66);
        EXPECT_EQ(lines[0]["message"].get<std::string>().rfind(message, 0), 0u) << lines[0].dump();
        EXPECT_EQ(lines[0]["reason"], "file");
        EXPECT_EQ(lines[0]["event"], c.ports.size() == 1 ? "result" : "summary");
        std::filesystem::remove(file);
    }
    EXPECT_FALSE(PrinterGotAFrame());
    EXPECT_TRUE(test::ReadLines(log).empty());
    EXPECT_EQ(sim->Stop(), 0);
}

// A file that ends inside its kind's window still goes, its window's tail
// filled with zeros, as before.
TEST_F(BadInputTest, AFirmwareFileEndingInsideItsWindowIsSentWithZerosAfterItsEnd) {
    auto sim = StartSim({"--tcp", "127.0.0.47"});
    const Bytes image = Pattern(0x180000 + 1000);
    const auto r = Upload("127.0.0.47", 1, dir.Write("short.BIN", image));
    ASSERT_EQ(r.exit_status, 0) << r.err;
    Bytes expected(image.begin() + 0x180000, image.end());
    expected.resize(0x30000, 0);
    EXPECT_EQ(test::ReadAll(store + "/frame-0001-kind1.bin"), expected);
    EXPECT_EQ(sim->Stop(), 0);
}

// A port another program holds is reported as busy, not as a printer fault.
TEST_F(BadInputTest, APortHeldByAnotherProgramIsBusy) {
    test::PseudoTerminal line;
    ASSERT_TRUE(line.ok());
    std::filesystem::create_symlink(line.slave_path(), dir.File("ttyKIVO"));
    win::posix::UniqueFd holder(::open(line.slave_path().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC));
    ASSERT_TRUE(holder.IsValid());
    ASSERT_EQ(::flock(holder.Get(), LOCK_EX | LOCK_NB), 0);
    const std::string file = dir.Write("fw.BIN", Pattern(2 * 1024 * 1024));
    const auto r = Upload("COM3", 1, file);
    EXPECT_EQ(r.exit_status, 1);
    EXPECT_NE(r.err.find("COM3"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("busy"), std::string::npos) << r.err;
    EXPECT_TRUE(line.Receive(1, 100).empty());  // nothing was written to the line
}

// The printer has the file; the log could not take its line: the upload
// counts, and the operator is told where the line should have gone.
TEST_F(BadInputTest, ALogFolderThatCannotBeMadeIsReportedAfterTheUpload) {
    const std::string blocker = dir.Write("plain-file", {1});
    WriteSettings(blocker + "/logs/FW_LOG.TXT");
    auto sim = StartSim({"--tcp", "127.0.0.43"});
    const Bytes font = Pattern(2000);
    const auto r = Upload("127.0.0.43", 6, dir.Write("f.fnt", font));
    EXPECT_EQ(r.exit_status, 0) << r.err;
    EXPECT_EQ(test::ReadAll(store + "/frame-0001-kind6.bin"), font);
    EXPECT_NE(r.err.find("could not be written to the download log"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(blocker + "/logs"), std::string::npos) << r.err;
    EXPECT_EQ(sim->Stop(), 0);
}

// The font is checked (opened, measured, closed), then removed while the
// printer is probed: the frame cannot be built, nothing is sent, and the
// message says why.
TEST_F(BadInputTest, AFileRemovedAfterItsCheckSendsNothing) {
    auto sim = StartSim({"--tcp", "127.0.0.44"});
    const std::string file = dir.Write("vanishing.fnt", Pattern(5000));
    win::posix::UniqueFd watch(::inotify_init1(IN_CLOEXEC | IN_NONBLOCK));
    ASSERT_TRUE(watch.IsValid());
    ASSERT_GE(::inotify_add_watch(watch.Get(), file.c_str(), IN_CLOSE_NOWRITE), 0);
    std::thread remover([&] {
        pollfd p{watch.Get(), POLLIN, 0};
        if (::poll(&p, 1, 10000) == 1) std::filesystem::remove(file);
    });
    const auto r = Upload("127.0.0.44", 6, file);
    remover.join();
    EXPECT_EQ(r.exit_status, 66) << r.err;
    EXPECT_NE(r.err.find("vanishing.fnt' any more"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("nothing was sent"), std::string::npos) << r.err;
    EXPECT_FALSE(PrinterGotAFrame());
    EXPECT_TRUE(test::ReadLines(log).empty());
    EXPECT_EQ(sim->Stop(), 0);
}

}  // namespace
}  // namespace kivo
