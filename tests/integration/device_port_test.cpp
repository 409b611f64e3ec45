// Device paths given as ports: which link each kind of node is, on the real
// system (files, folders, a FIFO, /dev/null, pseudo-terminals), and which
// port name the engine is handed for it.
//
// The lp driver's nodes (char 6:N), usblp's (180:N) and ppdev's (99:N) are
// not to be had on a test machine, so for those a stand-in answers stat(2)
// for a pseudo-terminal with the device numbers the kernel gives those
// drivers' nodes (Documentation/admin-guide/devices.txt); everything else is
// the system's own answer. A link the user nobody re-points right after the
// path was resolved shows that what the engine opens is what was looked at,
// and inotify counts the opens of nodes that must not be opened.
#include <gtest/gtest.h>

#include <grp.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <map>
#include <optional>
#include <string>

#include "platform/api.h"
#include "platform/posix/posix_backend.h"
#include "tests/support/open_watch.h"
#include "tests/support/pseudo_terminal.h"
#include "tests/support/temp_dir.h"
#include "tools/kivo-cli/device_port.h"
#include "tools/kivo-cli/upload_port.h"

namespace kivo::cli {
namespace {

using test::PseudoTerminal;

// The system, except that some nodes have other device numbers (those of the
// nodes at the given paths now), and some paths cannot be looked at.
class StandInFacts : public DeviceFacts {
public:
    std::map<std::string, dev_t> numbers;
    std::map<std::string, int> stat_errors;

    int Find(const std::string& path, win::posix::UniqueFd& found) const override {
        if (auto it = stat_errors.find(path); it != stat_errors.end()) {
            return it->second;
        }
        return SystemDeviceFacts().Find(path, found);
    }
    int Stat(int fd, struct stat& st) const override {
        if (const int error = SystemDeviceFacts().Stat(fd, st); error != 0) {
            return error;
        }
        StandIn(st);
        return 0;
    }
    std::string ClassOf(const struct stat& st) const override { return SystemDeviceFacts().ClassOf(st); }
    int Open(int found, win::posix::UniqueFd& fd) const override { return SystemDeviceFacts().Open(found, fd); }
    int StatPath(const std::string& path, struct stat& st) const override {
        if (const int error = SystemDeviceFacts().StatPath(path, st); error != 0) {
            return error;
        }
        StandIn(st);
        return 0;
    }

private:
    void StandIn(struct stat& st) const {
        for (const auto& [path, number] : numbers) {
            struct stat real {};
            if (::stat(path.c_str(), &real) == 0 && S_ISCHR(st.st_mode) && real.st_rdev == st.st_rdev) {
                st.st_mode = S_IFCHR | 0660;
                st.st_rdev = number;
                return;
            }
        }
    }
};

constexpr uid_t kNobody = 65534;

// Points `link` at `target` in one step, as the user nobody (who owns the
// folder): the attacker's move.
bool PointLinkAsNobody(const std::string& link, const std::string& target) {
    const pid_t pid = ::fork();
    if (pid == 0) {
        const std::string temp = link + ".new";
        const bool ok = ::setgroups(0, nullptr) == 0 && ::setresgid(kNobody, kNobody, kNobody) == 0 &&
                        ::setresuid(kNobody, kNobody, kNobody) == 0 && ::symlink(target.c_str(), temp.c_str()) == 0 &&
                        ::rename(temp.c_str(), link.c_str()) == 0;
        ::_exit(ok ? 0 : 1);
    }
    int status = 0;
    return pid > 0 && ::waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// The system, except that the link is re-pointed the moment its path has
// been resolved: between what used to be the look at the path and its open.
class RePointedAfterFind : public DeviceFacts {
public:
    RePointedAfterFind(std::string link, std::string target) : link_(std::move(link)), target_(std::move(target)) {}
    mutable int finds = 0;
    mutable bool re_pointed = false;

    int Find(const std::string& path, win::posix::UniqueFd& found) const override {
        const int error = SystemDeviceFacts().Find(path, found);
        ++finds;
        re_pointed = PointLinkAsNobody(link_, target_);
        return error;
    }
    int Stat(int fd, struct stat& st) const override { return SystemDeviceFacts().Stat(fd, st); }
    std::string ClassOf(const struct stat& st) const override { return SystemDeviceFacts().ClassOf(st); }
    int Open(int found, win::posix::UniqueFd& fd) const override { return SystemDeviceFacts().Open(found, fd); }
    int StatPath(const std::string& path, struct stat& st) const override {
        return SystemDeviceFacts().StatPath(path, st);
    }

private:
    std::string link_;
    std::string target_;
};

TEST(DevicePortTest, ALinkRePointedAfterItWasLookedAtChangesNothingTheEngineOpens) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "needs root to make a device node and to act as the user nobody";
    }
    // The attacker's folder, with a node of /dev/null's numbers in it.
    test::TempDir dir;
    ASSERT_EQ(::chown(dir.path().c_str(), kNobody, kNobody), 0);
    ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
    const std::string null_node = dir.File("null");
    ASSERT_EQ(::mknod(null_node.c_str(), S_IFCHR | 0666, makedev(1, 3)), 0);
    PseudoTerminal pty;
    ASSERT_TRUE(pty.ok());
    const std::string link = dir.File("ttyKIVO");
    win::posix::PosixBackend& backend = win::posix::ThePosixBackend();
    const std::size_t handles_before = backend.OpenHandleCount();

    const struct {
        const char* name;
        std::string looked_at;
        std::string afterwards;
        bool taken;
    } cases[] = {
        {"from the terminal to /dev/null's numbers", pty.slave_path(), null_node, true},
        {"from /dev/null's numbers to the terminal", null_node, pty.slave_path(), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(PointLinkAsNobody(link, c.looked_at));
        const RePointedAfterFind facts(link, c.afterwards);
        std::string problem;
        const std::optional<UploadPort> port = ResolveUploadPort(link, problem, facts);
        ASSERT_TRUE(facts.re_pointed);
        EXPECT_EQ(facts.finds, 1) << "the path is resolved once";
        if (!c.taken) {
            EXPECT_FALSE(port.has_value());
            EXPECT_NE(problem.find("neither a terminal nor a parallel printer port (character device 1:3)"),
                      std::string::npos)
                << problem;
            continue;
        }
        ASSERT_TRUE(port.has_value()) << problem;
        // The engine's open of the port name: what was looked at, the terminal.
        const win::HANDLE h = backend.CreateFileA(port->engine.c_str(), win::GENERIC_READ | win::GENERIC_WRITE, 0,
                                                  nullptr, win::OPEN_EXISTING, 0, nullptr);
        ASSERT_NE(h, win::INVALID_HANDLE_VALUE) << port->engine;
        const PseudoTerminal::Bytes bytes = {0x4B, 0x49, 0x56, 0x4F};
        win::DWORD written = 0;
        EXPECT_TRUE(backend.WriteFile(h, bytes.data(), static_cast<win::DWORD>(bytes.size()), &written, nullptr));
        EXPECT_TRUE(backend.CloseHandle(h));
        EXPECT_EQ(pty.Receive(bytes.size()), bytes) << "the bytes reach the terminal that was looked at";
    }
    EXPECT_EQ(backend.OpenHandleCount(), handles_before);
}

TEST(DevicePortTest, ADeviceTheSystemFilesAsNoTerminalIsRefusedUnopened) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "needs root to make a device node";
    }
    test::TempDir dir;
    const std::string null_node = dir.File("null");
    ASSERT_EQ(::mknod(null_node.c_str(), S_IFCHR | 0666, makedev(1, 3)), 0);
    test::OpenWatch watch(null_node);
    ASSERT_TRUE(watch.ok());
    for (const DeviceUse use : {DeviceUse::Open, DeviceUse::Look}) {
        const DeviceClass got = ClassifyDevice(null_node, SystemDeviceFacts(), use);
        EXPECT_FALSE(got.ok);
        EXPECT_NE(got.problem.find("(character device 1:3)"), std::string::npos) << got.problem;
    }
    EXPECT_EQ(watch.Opens(), 0);

    // A terminal taken for use is opened exactly once (a pseudo-terminal,
    // which has no class, is asked isatty() on that one descriptor).
    PseudoTerminal pty;
    ASSERT_TRUE(pty.ok());
    test::OpenWatch tty_watch(pty.slave_path());
    ASSERT_TRUE(tty_watch.ok());
    const DeviceClass tty = ClassifyDevice(pty.slave_path(), SystemDeviceFacts(), DeviceUse::Open);
    EXPECT_TRUE(tty.ok) << tty.problem;
    EXPECT_TRUE(tty.fd.IsValid());
    EXPECT_EQ(tty_watch.Opens(), 1);
}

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
        EXPECT_EQ(got.fd.IsValid(), c.ok) << "a device taken is open; nothing else is";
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

    DeviceClass node = ClassifyDevice(pty.slave_path(), SystemDeviceFacts());
    ASSERT_TRUE(node.ok) << node.problem;
    const DevicePort by_node = TakePortForDevice(pty.slave_path(), node, backend, SystemDeviceFacts());
    EXPECT_EQ(by_node.port, "COM3");
    EXPECT_TRUE(by_node.named);
    EXPECT_EQ(backend.PortDevice("COM3"), link_to_pty);  // left as the settings have it
    EXPECT_TRUE(backend.TakePortDescriptor("COM3").IsValid()) << "the name's open takes the device opened";

    DeviceClass by_link = ClassifyDevice(link_to_pty, SystemDeviceFacts());
    ASSERT_TRUE(by_link.ok) << by_link.problem;
    const DevicePort by_path = TakePortForDevice(link_to_pty, by_link, backend, SystemDeviceFacts());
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
    DeviceClass device = ClassifyDevice(pty.slave_path(), SystemDeviceFacts());
    ASSERT_TRUE(device.ok) << device.problem;
    const DevicePort taken = TakePortForDevice(pty.slave_path(), device, backend, SystemDeviceFacts());
    EXPECT_EQ(taken.port, "COM4");
    EXPECT_FALSE(taken.named);
    EXPECT_EQ(backend.PortDevice("COM4"), pty.slave_path());

    // None spare: the family's last name.
    backend.SetPortDevice("COM4", "/dev/null");
    PseudoTerminal other;
    DeviceClass other_device = ClassifyDevice(other.slave_path(), SystemDeviceFacts());
    ASSERT_TRUE(other_device.ok) << other_device.problem;
    const DevicePort last = TakePortForDevice(other.slave_path(), other_device, backend, SystemDeviceFacts());
    EXPECT_EQ(last.port, "COM10");
    EXPECT_EQ(backend.PortDevice("COM10"), other.slave_path());

    // A parallel device gets an LPT name, never a COM one.
    StandInFacts facts;
    PseudoTerminal lp_stand_in;
    facts.numbers[lp_stand_in.slave_path()] = makedev(6, 1);
    DeviceClass lp = ClassifyDevice(lp_stand_in.slave_path(), facts);
    ASSERT_TRUE(lp.ok) << lp.problem;
    ASSERT_EQ(lp.link, DeviceLink::Parallel);
    const DevicePort lpt = TakePortForDevice(lp_stand_in.slave_path(), lp, backend, facts);
    EXPECT_EQ(lpt.port.rfind("LPT", 0), 0u);
    EXPECT_EQ(backend.PortDevice(lpt.port), lp_stand_in.slave_path());
}

}  // namespace
}  // namespace kivo::cli
