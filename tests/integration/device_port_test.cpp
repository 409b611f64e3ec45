// Device paths given as ports: which link each kind of node is, on the real
// system (files, folders, a FIFO, /dev/null, pseudo-terminals), and which
// port name the engine is handed for it.
//
// The lp driver's nodes (char 6:N), usblp's (180:N) and ppdev's (99:N) are
// not to be had on a test machine, so for those a stand-in answers stat(2)
// for a pseudo-terminal with the device numbers the kernel gives those
// drivers' nodes (Documentation/admin-guide/devices.txt); everything else is
// the system's own answer.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <map>
#include <string>

#include "platform/posix/posix_backend.h"
#include "tests/support/pseudo_terminal.h"
#include "tests/support/temp_dir.h"
#include "tools/kivo-cli/device_port.h"

namespace kivo::cli {
namespace {

using test::PseudoTerminal;

// The system, except that some paths are nodes of the given device numbers,
// and some cannot be looked at.
class StandInFacts : public DeviceFacts {
public:
    std::map<std::string, dev_t> numbers;
    std::map<std::string, int> stat_errors;

    int Stat(const std::string& path, struct stat& st) const override {
        if (auto it = stat_errors.find(path); it != stat_errors.end()) {
            return it->second;
        }
        if (const int error = SystemDeviceFacts().Stat(path, st); error != 0) {
            return error;
        }
        if (auto it = numbers.find(path); it != numbers.end()) {
            st.st_mode = S_IFCHR | 0660;
            st.st_rdev = it->second;
        }
        return 0;
    }
    int IsTerminal(const std::string& path, const struct stat& st, bool& terminal) const override {
        return SystemDeviceFacts().IsTerminal(path, st, terminal);
    }
};

TEST(DevicePortTest, EachKindOfPathIsTheLinkItIsOrSaysWhatItIs) {
    test::TempDir dir;
    PseudoTerminal pty;
    ASSERT_TRUE(pty.ok());
    const std::string file = dir.Write("fw.BIN", {1, 2, 3});
    const std::string link_to_pty = dir.File("ttyKIVO");
    std::filesystem::create_symlink(pty.slave_path(), link_to_pty);
    const std::string fifo = dir.File("fifo");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    PseudoTerminal lp_stand_in;
    PseudoTerminal usblp_stand_in;
    PseudoTerminal ppdev_stand_in;
    StandInFacts facts;
    facts.numbers[lp_stand_in.slave_path()] = makedev(6, 0);
    facts.numbers[usblp_stand_in.slave_path()] = makedev(180, 1);
    facts.numbers[ppdev_stand_in.slave_path()] = makedev(99, 0);
    facts.stat_errors["/root/locked/ttyS0"] = EACCES;

    const struct {
        const char* name;
        std::string path;
        bool ok;
        DeviceLink link;
        std::string problem;
    } cases[] = {
        {"pseudo-terminal", pty.slave_path(), true, DeviceLink::Serial, ""},
        {"link to a terminal", link_to_pty, true, DeviceLink::Serial, ""},
        {"lp node", lp_stand_in.slave_path(), true, DeviceLink::Parallel, ""},
        {"missing", dir.File("ttyNOPE"), false, {}, "no such file or device"},
        {"below a file", file + "/x", false, {}, "a part of the path is not a directory"},
        {"regular file", file, false, {}, "a regular file, not a device"},
        {"directory", dir.path().string(), false, {}, "a directory, not a device"},
        {"named pipe", fifo, false, {}, "a named pipe, not a device"},
        {"another device", "/dev/null", false, {}, "neither a terminal nor a parallel printer port (character device 1:3)"},
        {"USB printer node", usblp_stand_in.slave_path(), false, {}, "reached with --port USB"},
        {"raw parallel port", ppdev_stand_in.slave_path(), false, {}, "give its printer device /dev/lpN"},
        {"not permitted", "/root/locked/ttyS0", false, {}, "not permitted to look at it"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const DeviceClass got = ClassifyDevice(c.path, facts);
        EXPECT_EQ(got.ok, c.ok) << got.problem;
        if (c.ok) {
            EXPECT_EQ(got.link, c.link);
        } else {
            EXPECT_NE(got.problem.find(c.problem), std::string::npos) << got.problem;
        }
    }
}

TEST(DevicePortTest, TheNameThatAlreadyStandsForTheDeviceIsPreferred) {
    test::TempDir dir;
    PseudoTerminal pty;
    ASSERT_TRUE(pty.ok());
    const std::string link_to_pty = dir.File("ttyKIVO");
    std::filesystem::create_symlink(pty.slave_path(), link_to_pty);
    win::posix::PosixBackend backend;
    // As the settings would: COM3 is the terminal under another name (the
    // link), LPT2 is the same node as a parallel port.
    backend.SetPortDevice("COM3", link_to_pty);
    backend.SetPortDevice("LPT2", pty.slave_path());

    const DevicePort by_node = TakePortForDevice(pty.slave_path(), DeviceLink::Serial, backend, SystemDeviceFacts());
    EXPECT_EQ(by_node.port, "COM3");
    EXPECT_TRUE(by_node.named);
    EXPECT_EQ(backend.PortDevice("COM3"), link_to_pty);  // left as the settings have it

    const DevicePort by_path = TakePortForDevice(link_to_pty, DeviceLink::Serial, backend, SystemDeviceFacts());
    EXPECT_EQ(by_path.port, "COM3");
}

TEST(DevicePortTest, ADeviceNoNameStandsForIsTakenForThisRun) {
    PseudoTerminal pty;
    ASSERT_TRUE(pty.ok());
    test::TempDir dir;
    win::posix::PosixBackend backend;
    // Every COM name stands for a device that exists but is another one,
    // except COM4, whose device is missing: that one is taken.
    for (int n = 1; n <= 10; ++n) {
        backend.SetPortDevice("COM" + std::to_string(n), n == 4 ? dir.File("gone") : "/dev/null");
    }
    const DevicePort taken = TakePortForDevice(pty.slave_path(), DeviceLink::Serial, backend, SystemDeviceFacts());
    EXPECT_EQ(taken.port, "COM4");
    EXPECT_FALSE(taken.named);
    EXPECT_EQ(backend.PortDevice("COM4"), pty.slave_path());

    // None spare: the family's last name.
    backend.SetPortDevice("COM4", "/dev/null");
    PseudoTerminal other;
    const DevicePort last = TakePortForDevice(other.slave_path(), DeviceLink::Serial, backend, SystemDeviceFacts());
    EXPECT_EQ(last.port, "COM10");
    EXPECT_EQ(backend.PortDevice("COM10"), other.slave_path());

    // A parallel device gets an LPT name, never a COM one.
    StandInFacts facts;
    PseudoTerminal lp_stand_in;
    facts.numbers[lp_stand_in.slave_path()] = makedev(6, 1);
    const DevicePort lpt = TakePortForDevice(lp_stand_in.slave_path(), DeviceLink::Parallel, backend, facts);
    EXPECT_EQ(lpt.port.rfind("LPT", 0), 0u);
    EXPECT_EQ(backend.PortDevice(lpt.port), lp_stand_in.slave_path());
}

}  // namespace
}  // namespace kivo::cli
