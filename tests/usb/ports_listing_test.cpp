// kivo-cli ports as a user runs it, on a machine emulated by umockdev: the
// serial adapters, UARTs and printers plugged in, the port names that reach
// them, and the words for a device the user may not open, said to a real
// unprivileged user (kivo-cli runs under setpriv as nobody) by the kernel's
// own permission check.
#include <sys/stat.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/dev_settings.h"
#include "tests/support/port_list_reading.h"
#include "tests/support/run_process.h"
#include "tests/support/temp_dir.h"
#include "tests/usb/device_world.h"
#include "tests/usb/usb_testbed.h"

namespace kivo {
namespace {

using test::Columns;
using test::Entry;

using nlohmann::json;
using test::RunProcess;

const std::string kCli = KIVO_CLI_PATH;

// The text listing joins three facts into one cell: the status, then a colon and the reason, then
// a semicolon and the remedy. JsonCarriesTheSameFacts checks the same three as separate fields, so
// a change of wording has to be made in both places.
const std::string kDialoutRefusal =
    "permission denied: the device belongs to group dialout; add yourself with: sudo usermod "
    "-aG dialout $USER, then log in again";
const std::string kLpRefusal =
    "permission denied: the device belongs to group lp; add yourself with: sudo usermod -aG lp "
    "$USER, then log in again";

// The line of text that starts with start (after the leading spaces).
std::string LineOf(const std::string& text, const std::string& start) {
    // Walks the text line by line; from is the start of the current line and end the place of its
    // newline. The first match wins.
    std::size_t from = 0;
    while (from < text.size()) {
        std::size_t end = text.find('\n', from);
        // A last line without a newline runs to the end of the text; from then becomes size + 1
        // and the loop stops.
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(from, end - from);
        const std::size_t first = line.find_first_not_of(' ');
        // Empty and all-blank lines are passed over. compare cuts the range at the line's end, so
        // a line shorter than start is just unequal.
        if (first != std::string::npos && line.compare(first, start.size(), start) == 0) {
            return line.substr(first);
        }
        from = end + 1;
    }
    // An empty result means that no line matched, which the check for ttyS1 relies on. Callers end
    // start with a space where one name could begin another: "COM1 " does not match a COM10 line,
    // nor "USB " one for USB:SERIAL.
    return {};
}

// Builds the emulated machine and a configuration file, then runs kivo-cli on them as a child
// process. The test program itself has to be root: it hands nodes to other groups and starts
// setpriv, which changes the user.
class PortsListingTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(testbed_.Active())
            << "the device tests must run under umockdev-wrapper (libumockdev-preload)";
        // The records come first, as the nodes must exist before their group and mode can be set.
        // A failed ASSERT here ends SetUp, and googletest then skips the test body.
        ASSERT_TRUE(testbed_.AddRecord(test::PluggedWorldRecord())) << testbed_.Error();
        // As udev rules leave them: serial devices to group dialout, printers
        // to lp. Two of them are closed to the others, the rest open to all.
        for (const char* node : {"/dev/ttyS0", "/dev/ttyS1", "/dev/ttyUSB0", "/dev/ttyACM0"}) {
            ASSERT_TRUE(test::SetNodeGroup(testbed_, node, "dialout", 0666)) << node;
        }
        // With 0660 the owner and the group may read and write and others get nothing. A process
        // running as nobody without groups counts among the others here, so the kernel refuses it.
        ASSERT_TRUE(test::SetNodeGroup(testbed_, "/dev/ttyUSB1", "dialout", 0660));
        ASSERT_TRUE(test::SetNodeGroup(testbed_, "/dev/lp0", "lp", 0666));
        ASSERT_TRUE(test::SetNodeGroup(testbed_, "/dev/usb/lp0", "lp", 0666));
        ASSERT_TRUE(test::SetNodeGroup(testbed_, "/dev/usb/lp1", "lp", 0660));
        // Without this, nobody could be stopped at the test bed's folders instead of at the node.
        // The refusals tested below need the two 0660 modes to be still in force after this call.
        ASSERT_TRUE(test::OpenTestbedToEveryone(testbed_));

        // Names just two ports. COM1, COM2 and LPT1, which the tests also expect, come from the
        // defaults, and ttyACM0 stays without a name.
        const std::string text = "[ports]\nCOM3 = /dev/ttyUSB0\nCOM4 = /dev/ttyUSB1\n";
        conf_ = dir_.Write("kivo.conf", std::vector<std::uint8_t>(text.begin(), text.end()));
        // The child reads the configuration as nobody, so others need to search the folder as well
        // as read the file. The add option keeps the owner's bits, which a plain replacement would
        // drop.
        std::filesystem::permissions(dir_.path(), std::filesystem::perms::others_read |
                                                      std::filesystem::perms::others_exec,
                                     std::filesystem::perm_options::add);
        ::chmod(conf_.c_str(), 0644);
    }

    // kivo-cli ports with the arguments, as root, or as nobody (no groups).
    test::ProcessResult Ports(const std::vector<std::string>& args, bool as_nobody) {
        std::vector<std::string> argv;
        if (as_nobody) {
            // Without --clear-groups the child would keep root's supplementary groups, and one of
            // them might open the nodes. The "--" ends setpriv's own options, so that --json goes
            // to kivo-cli.
            argv = {"/usr/bin/setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups", "--"};
        }
        argv.push_back(kCli);
        argv.push_back("ports");
        argv.insert(argv.end(), args.begin(), args.end());
        return RunProcess(argv, {"KIVO_CONFIG=" + conf_, test::ChildAsanOptions()});
    }

    test::UsbTestbed testbed_;
    test::TempDir dir_;
    // Path of the configuration inside dir_, set by SetUp and handed to the child in KIVO_CONFIG.
    std::string conf_;
};

// Runs as root, whom file modes do not hold back, so the two nodes with mode 0660 are listed as
// free here too.
TEST_F(PortsListingTest, TextShowsEachDeviceWithItsNamesAndWhetherItCanBeOpened) {
    const test::ProcessResult r = Ports({}, false);
    ASSERT_EQ(r.exit_status, 0) << r.err;
    // The cells are node, port names, maker with model, serial number and status, with "-" for an
    // empty one. Two names for one device share a cell, parted by a comma.
    const std::vector<std::vector<std::string>> rows = {
        {"/dev/ttyACM0", "-", "Arduino (www.arduino.cc) Uno R3 (CDC ACM)", "85736323838351F0C1E1", "free"},
        {"/dev/ttyS0", "COM1", "16550A UART", "-", "free"},
        {"/dev/ttyUSB0", "COM3", "FTDI FT232R USB UART", "A50285BI", "free"},
        {"/dev/ttyUSB1", "COM4", "Prolific Technology, Inc. PL2303 Serial Port / Mobile Action MA-8910P",
         "-", "free"},
        {"/dev/lp0", "LPT1", "-", "-", "free"},
        {"/dev/usb/lp0", "USB,USB:SERIAL", "KIVO Label Printer K2", "SERIAL", "free"},
        {"/dev/usb/lp1", "-", "Seiko Epson Corp. USB Printer", "L5XX012345", "free"},
    };
    // The space after the path keeps a longer path with the same beginning from matching.
    for (const std::vector<std::string>& row : rows) {
        EXPECT_EQ(Columns(LineOf(r.out, row[0] + " ")), row) << r.out;
    }
    // The placeholder line ttyS1 is no port of its own, though COM2 names it.
    EXPECT_EQ(LineOf(r.out, "/dev/ttyS1"), "") << r.out;
    // The port table follows the configured names and not the list of devices: COM2 leads to
    // ttyS1, whose node exists and can be opened.
    EXPECT_EQ(Columns(LineOf(r.out, "COM2 ")), (std::vector<std::string>{"COM2", "/dev/ttyS1", "free"}));
    // Both printers are counted, also the one the USB link does not accept.
    EXPECT_EQ(Columns(LineOf(r.out, "USB ")),
              (std::vector<std::string>{"USB", "2 USB printers found"}));
    // The USB link's name for each printer, and whether it takes it.
    EXPECT_EQ(LineOf(r.out, "\\\\?\\usb#vid_0525&pid_a700#SERIAL#"),
              "\\\\?\\usb#vid_0525&pid_a700#SERIAL#{28d78fad-5a12-11d1-ae5b-0000f803a8c2}  "
              "accepted (vendor 0525, product a700)")
        << r.out;
    // A missing line fails here as well: LineOf then gives an empty string, in which find returns
    // npos.
    EXPECT_NE(LineOf(r.out, "\\\\?\\usb#vid_04b8&pid_0202#L5XX012345#").find("not accepted"),
              std::string::npos)
        << r.out;
}

// The same machine seen by nobody. A device that may not be opened is a fact to list and no
// failure of the command, so the exit status stays 0.
TEST_F(PortsListingTest, RefusedDevicesSayWhyAndWhatToDo) {
    const test::ProcessResult r = Ports({}, true);
    ASSERT_EQ(r.exit_status, 0) << r.err;
    EXPECT_EQ(Columns(LineOf(r.out, "/dev/ttyUSB1 ")).back(), kDialoutRefusal) << r.out;
    // The refusal stands in both tables, once at the device and once at the port name that leads
    // to it.
    EXPECT_EQ(Columns(LineOf(r.out, "COM4 ")),
              (std::vector<std::string>{"COM4", "/dev/ttyUSB1", kDialoutRefusal}))
        << r.out;
    EXPECT_EQ(Columns(LineOf(r.out, "/dev/usb/lp1 ")).back(), kLpRefusal) << r.out;
    // Devices open to everyone stay free.
    EXPECT_EQ(Columns(LineOf(r.out, "/dev/ttyUSB0 ")).back(), "free") << r.out;
    // usb/lp0 belongs to group lp like the refused usb/lp1; their modes, 0666 and 0660, make the
    // difference.
    EXPECT_EQ(Columns(LineOf(r.out, "/dev/usb/lp0 ")).back(), "free") << r.out;
}

// Runs as nobody, so that the output holds free and refused devices side by side.
TEST_F(PortsListingTest, JsonCarriesTheSameFacts) {
    const test::ProcessResult r = Ports({"--json"}, true);
    ASSERT_EQ(r.exit_status, 0) << r.err;
    const json doc = json::parse(r.out);

    const json com3 = Entry(doc.at("ports"), "name", "COM3");
    // Whole objects are compared, so a free port must carry neither a reason nor a remedy.
    EXPECT_EQ(com3, json({{"name", "COM3"}, {"device", "/dev/ttyUSB0"}, {"status", "free"}}));
    const json com4 = Entry(doc.at("ports"), "name", "COM4");
    EXPECT_EQ(com4.at("status"), "permission denied");
    EXPECT_EQ(com4.at("reason"), "the device belongs to group dialout");
    EXPECT_EQ(com4.at("remedy"), "add yourself with: sudo usermod -aG dialout $USER, then log in again");
    // USB stands for a link and not for one node: its entry has counts in place of a device and a
    // status. Two printers are plugged in and one of them is accepted.
    EXPECT_EQ(Entry(doc.at("ports"), "name", "USB"),
              json({{"name", "USB"}, {"printers", 2}, {"accepted", 1}}));
    // The order of the window's port list: LPT1..LPT3, USB, COM1..COM10.
    ASSERT_EQ(doc.at("ports").size(), 14u);
    // Three LPT names, USB and ten COM names make 14 entries, so the last index is 13.
    EXPECT_EQ(doc.at("ports").at(0).at("name"), "LPT1");
    EXPECT_EQ(doc.at("ports").at(13).at("name"), "COM10");

    EXPECT_EQ(Entry(doc.at("serial"), "path", "/dev/ttyUSB0"),
              json({{"path", "/dev/ttyUSB0"},
                    {"kind", "usb-serial"},
                    {"maker", "FTDI"},
                    {"model", "FT232R USB UART"},
                    {"serial", "A50285BI"},
                    {"ports", {"COM3"}},
                    {"status", "free"}}));
    // An unknown serial number is null, where the text listing shows "-".
    EXPECT_EQ(Entry(doc.at("serial"), "path", "/dev/ttyUSB1"),
              json({{"path", "/dev/ttyUSB1"},
                    {"kind", "usb-serial"},
                    {"maker", "Prolific Technology, Inc."},
                    {"model", "PL2303 Serial Port / Mobile Action MA-8910P"},
                    {"serial", nullptr},
                    {"ports", {"COM4"}},
                    {"status", "permission denied"},
                    {"reason", "the device belongs to group dialout"},
                    {"remedy", "add yourself with: sudo usermod -aG dialout $USER, then log in again"}}));
    std::vector<std::string> serial_paths;
    for (const json& d : doc.at("serial")) serial_paths.push_back(d.at("path"));
    // The devices come in the order of their nodes, not in the order of the records or port names.
    EXPECT_EQ(serial_paths,
              (std::vector<std::string>{"/dev/ttyACM0", "/dev/ttyS0", "/dev/ttyUSB0", "/dev/ttyUSB1"}));
    EXPECT_EQ(Entry(doc.at("serial"), "path", "/dev/ttyS0").at("kind"), "uart");
    EXPECT_EQ(Entry(doc.at("serial"), "path", "/dev/ttyACM0").at("kind"), "usb-acm");

    EXPECT_EQ(doc.at("parallel"),
              json::array({json({{"path", "/dev/lp0"},
                                 {"kind", "parallel"},
                                 {"maker", nullptr},
                                 {"model", nullptr},
                                 {"serial", nullptr},
                                 {"ports", {"LPT1"}},
                                 {"status", "free"}})}));

    // Stops the test before at(1) could throw on a shorter list.
    ASSERT_EQ(doc.at("usb").size(), 2u);
    const json ours = doc.at("usb").at(0);
    EXPECT_EQ(ours.at("path"), "/dev/usb/lp0");
    EXPECT_EQ(ours.at("kind"), "usb-printer");
    // Both names reach this printer: the plain one and the one with its serial number.
    EXPECT_EQ(ours.at("ports"), json({"USB", "USB:SERIAL"}));
    EXPECT_EQ(ours.at("accepted"), true);
    EXPECT_EQ(ours.at("interface_path"),
              "\\\\?\\usb#vid_0525&pid_a700#SERIAL#{28d78fad-5a12-11d1-ae5b-0000f803a8c2}");
    const json other = doc.at("usb").at(1);
    EXPECT_EQ(other.at("maker"), "Seiko Epson Corp.");
    EXPECT_EQ(other.at("accepted"), false);
    // A printer without a port name has an empty array here, not null; json::array() is needed
    // because a default json value is null.
    EXPECT_EQ(other.at("ports"), json::array());
    EXPECT_EQ(other.at("status"), "permission denied");
    EXPECT_EQ(other.at("reason"), "the device belongs to group lp");
    EXPECT_EQ(other.at("remedy"), "add yourself with: sudo usermod -aG lp $USER, then log in again");
}

TEST_F(PortsListingTest, AUsbPrinterIsReachedByTheSerialNumberThePortListShows) {
    // Only the port is wrong in each: a good file and the answer mask.
    const std::string settings = "[ports]\n" + test::DevelopmentServiceSection();
    const std::string conf = dir_.Write("upload.conf", std::vector<std::uint8_t>(settings.begin(), settings.end()));
    const std::vector<std::uint8_t> image(2 * 1024 * 1024, 0x5A);
    const std::string file = dir_.Write("fw.bin", image);
    // ports holds the values given to --port, one option for each. message is a part of the
    // expected error text, which repeats the user's spelling: 'l5xx012345' stays in lower case.
    const struct {
        std::vector<std::string> ports;
        std::string message;
    } cases[] = {
        {{"USB:NOPE"},
         "--port USB:NOPE: no USB printer of the family with the serial number 'NOPE' is plugged in (there: "
         "USB:SERIAL)"},
        // Plugged in, but not of the family.
        {{"usb:l5xx012345"}, "with the serial number 'l5xx012345' is plugged in (there: USB:SERIAL)"},
        {{"/dev/usb/lp1"}, "--port /dev/usb/lp1: a USB printer that is not of the family this tool serves"},
        {{"USB:"}, "'USB:' names no USB serial number"},
        {{"USB", "USB:SERIAL"},
         "--port USB reaches the first USB printer found, which may be the one --port USB:SERIAL names"},
        {{"USB:SERIAL", "usb:serial"}, "--port usb:serial is the same port as --port USB:SERIAL"},
        {{"/dev/usb/lp0", "USB:SERIAL"}, "--port USB:SERIAL is the same port as --port /dev/usb/lp0"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> argv = {kCli, "upload", "--kind", "1"};
        for (const std::string& port : c.ports) {
            argv.push_back("--port");
            argv.push_back(port);
        }
        argv.push_back(file);
        SCOPED_TRACE(c.ports.front());
        // Runs as root, so the closed mode of usb/lp1 cannot be what turns it down.
        const test::ProcessResult r = RunProcess(argv, {"KIVO_CONFIG=" + conf, test::ChildAsanOptions()});
        // Every wrong port ends with this status; the message tells the cases apart.
        EXPECT_EQ(r.exit_status, 64) << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    }
}

}  // namespace
}  // namespace kivo
