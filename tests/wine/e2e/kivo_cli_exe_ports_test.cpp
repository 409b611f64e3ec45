// kivo-cli.exe ports under wine, on a machine whose devices are recorded
// through wine's own SetupAPI as drivers and the device manager record them
// on Windows (kivo_ports_registrar.exe): devices of the Ports class with
// their friendly names, makers and port names, entries of the serial device
// map, and a USB printer with its interface. Their port names are links in
// the prefix (dosdevices/comN) to pseudo-terminals, to nothing, or to a file
// that a Windows program holds open while kivo-cli.exe looks; every record
// and link is removed again, also when a test fails.
//
// This program runs on Linux; the Windows build's ctest starts it with
// KIVO_WINE (wine-run), WINEPREFIX, KIVO_CLI_EXE and KIVO_PORTS_REGISTRAR in
// the environment.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/port_list_reading.h"
#include "tests/support/pseudo_terminal.h"
#include "tests/support/run_process.h"
#include "tests/support/temp_dir.h"
#include "tests/wine/e2e/wine_side.h"

namespace kivo {
namespace {

using test::Columns;
using test::Entry;

using test::Env;
using test::WinePath;

using nlohmann::json;
using test::ProcessResult;

// What the tests record. The ports: COM6 free (a pseudo-terminal), COM4 held
// by another program, COM10 listed by the Ports class with nothing behind
// its name, COM11 only in the serial device map; LPT2, a parallel port of
// the Ports class with nothing behind it; and a printer of the family.
const std::string kFreeId = "FTDIBUS\\VID_0403+PID_6001+A50285BIA\\0000";
const std::string kHeldId = "USB\\VID_2341&PID_0043\\85736323838351F0C1E1";
const std::string kMissingId = "FTDIBUS\\VID_0403+PID_6015+DK0AB1CDA\\0000";
const std::string kParallelId = "ACPI\\PNP0401\\4&25EE97C0&0";
const std::string kPrinterId = "USB\\VID_0525&PID_A700\\KIVOPORTS1";
const std::string kMapOnlyDevice = "\\Device\\Serial10";
const std::string kMapBothDevice = "\\Device\\VCP0";

const std::string kInUse = "busy: in use by another program; close the program that uses it, then try again";
const std::string kListedMissing =
    "missing: the system lists the port, but no device opens under its name; see the port's state in "
    "Device Manager; unplug the adapter and plug it in again";

// The first line of text that starts with start (after the leading
// spaces), and the line after it, each without its leading spaces.
std::vector<std::string> LinesFrom(const std::string& text, const std::string& start) {
    std::vector<std::string> lines;
    std::size_t from = 0;
    while (from < text.size()) {
        std::size_t end = text.find('\n', from);
        if (end == std::string::npos) end = text.size();
        lines.push_back(text.substr(from, end - from));
        from = end + 1;
    }
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const std::size_t first = lines[i].find_first_not_of(' ');
        if (first != std::string::npos && lines[i].compare(first, start.size(), start) == 0) {
            const std::string next = i + 1 < lines.size() ? lines[i + 1] : std::string();
            return {lines[i].substr(first), next.substr(std::min(next.size(), next.find_first_not_of(' ')))};
        }
    }
    return {"", ""};
}

class KivoCliExePortsTest : public ::testing::Test {
protected:
    void SetUp() override {
        wine_ = Env("KIVO_WINE");
        prefix_ = Env("WINEPREFIX");
        exe_ = Env("KIVO_CLI_EXE");
        registrar_ = Env("KIVO_PORTS_REGISTRAR");
        ASSERT_FALSE(wine_.empty() || prefix_.empty() || exe_.empty() || registrar_.empty())
            << "started without KIVO_WINE, WINEPREFIX, KIVO_CLI_EXE and KIVO_PORTS_REGISTRAR: run it "
               "through the Windows build's ctest";
        ASSERT_TRUE(free_.ok() && printer_.ok());
        // Settings of its own: nothing another test puts where kivo-cli.exe
        // looks for them reaches this one.
        conf_ = dir_.Write("kivo.conf", {});
        held_file_ = dir_.Write("held-port", {});

        // What a run cut short may have left, first.
        Unregister();
        Link("com6", free_.slave_path());
        // Wine lets a terminal be opened twice, but not a file that a
        // program holds without sharing: COM4 is such a file.
        Link("com4", held_file_);
        const ProcessResult r = Registrar({
            "port", kFreeId, "COM6", "USB Serial Port (COM6)", "FTDI", "FT232R USB UART", "FTSER2K",
            "port", kHeldId, "COM4", "Arduino Uno (COM4)", "Arduino LLC (www.arduino.cc)", "Arduino Uno", "usbser",
            "port", kMissingId, "COM10", "USB Serial Port (COM10)", "FTDI", "-", "FTSER2K",
            "port", kParallelId, "LPT2", "ECP Printer Port (LPT2)", "(Standard port types)", "-", "Parport",
            "map", kMapBothDevice, "COM6",
            "map", kMapOnlyDevice, "COM11",
            "usb-printer", kPrinterId, "USB Printing Support", "KIVO", "KIVO Label Printer K2",
        });
        ASSERT_EQ(r.exit_status, 0) << r.out << r.err;
        const std::string said = "interface " + kPrinterId + " ";
        const std::size_t at = r.out.find(said);
        ASSERT_NE(at, std::string::npos) << r.out;
        printer_path_ = r.out.substr(at + said.size());
        printer_path_ = printer_path_.substr(0, printer_path_.find_first_of("\r\n"));
        ASSERT_EQ(printer_path_.rfind("\\\\?\\usb#vid_0525&pid_a700#", 0), 0U) << printer_path_;
        // Wine finds \\?\NAME as dosdevices/NAME.
        Link(printer_path_.substr(4), printer_.slave_path());
    }

    void TearDown() override {
        Unregister();
        for (const std::string& link : links_) {
            std::error_code ignored;
            std::filesystem::remove(link, ignored);
        }
        // Gone from SetupAPI, as before the test.
        const ProcessResult r = Registrar({"registered", kFreeId, "registered", kHeldId, "registered", kMissingId,
                                           "registered", kParallelId, "registered", kPrinterId});
        for (const std::string& id : {kFreeId, kHeldId, kMissingId, kParallelId, kPrinterId}) {
            EXPECT_NE(r.out.find("registered " + id + " no"), std::string::npos) << r.out << r.err;
        }
    }

    void Unregister() {
        const ProcessResult r =
            Registrar({"remove", kFreeId, "remove", kHeldId, "remove", kMissingId, "remove", kParallelId, "remove",
                       kPrinterId, "unmap", kMapBothDevice, "unmap", kMapOnlyDevice});
        EXPECT_EQ(r.exit_status, 0) << r.out << r.err;
    }

    void Link(const std::string& name, const std::string& target) {
        const std::string link = prefix_ + "/dosdevices/" + name;
        std::error_code ignored;
        std::filesystem::remove(link, ignored);
        std::filesystem::create_symlink(target, link);
        links_.push_back(link);
    }

    ProcessResult Registrar(const std::vector<std::string>& ops) const {
        std::vector<std::string> argv = {wine_, registrar_};
        argv.insert(argv.end(), ops.begin(), ops.end());
        return test::RunProcess(argv, {"WINEDEBUG=-all"});
    }

    // kivo-cli.exe ports while a program holds COM4 (or, held false, with
    // nothing held).
    ProcessResult Ports(const std::vector<std::string>& args, bool held = true) const {
        std::vector<std::string> argv = {wine_};
        if (held) {
            argv.insert(argv.end(), {registrar_, "hold", "\\\\.\\COM4", "--", WinePath(exe_)});
        } else {
            argv.push_back(exe_);
        }
        argv.push_back("ports");
        argv.insert(argv.end(), args.begin(), args.end());
        return test::RunProcess(argv, {"WINEDEBUG=-all", "KIVO_CONFIG=" + WinePath(conf_)});
    }

    // The output without its CRs, after checking that every line has one.
    static std::string Lines(const std::string& out) {
        std::string lf;
        std::size_t lines = 0;
        for (std::size_t i = 0; i < out.size(); ++i) {
            if (out[i] == '\n') {
                ++lines;
                EXPECT_TRUE(i > 0 && out[i - 1] == '\r') << "line " << lines << " does not end in CR LF";
            }
            if (out[i] != '\r') lf += out[i];
        }
        return lf;
    }

    std::string wine_, prefix_, exe_, registrar_;
    test::TempDir dir_;
    std::string conf_, held_file_;
    test::PseudoTerminal free_;
    test::PseudoTerminal printer_;
    std::string printer_path_;
    std::vector<std::string> links_;
};

TEST_F(KivoCliExePortsTest, TextShowsEachPortAsDeviceManagerHasIt) {
    const ProcessResult r = Ports({});
    ASSERT_EQ(r.exit_status, 0) << r.out << r.err;
    const std::string text = Lines(r.out);
    // Device line: path, port names, the system's name for it, maker and
    // model, serial number, status; the instance id below it.
    const struct {
        std::string path;
        std::vector<std::string> columns;
        std::string below;
    } rows[] = {
        {"COM4",
         {"COM4", "COM4", "Arduino Uno (COM4)", "Arduino LLC (www.arduino.cc) Arduino Uno", "85736323838351F0C1E1",
          kInUse},
         kHeldId},
        {"COM6", {"COM6", "COM6", "USB Serial Port (COM6)", "FTDI FT232R USB UART", "-", "free"}, kFreeId},
        {"COM10", {"COM10", "COM10", "USB Serial Port (COM10)", "FTDI", "-", kListedMissing}, kMissingId},
        // Only the serial device map has it, and no port name of the tool
        // reaches it.
        {"COM11", {"COM11", "-", "-", "-", "-", "missing"}, ""},
        {printer_path_,
         {printer_path_, "USB,USB:KIVOPORTS1", "USB Printing Support", "KIVO KIVO Label Printer K2", "KIVOPORTS1", "free"},
         kPrinterId},
    };
    // The devices' sections follow the fixed names' lines.
    const std::string sections = text.substr(text.find("\nSerial devices:\n"));
    for (const auto& row : rows) {
        const std::vector<std::string> lines = LinesFrom(sections, row.path + "  ");
        EXPECT_EQ(Columns(lines[0]), row.columns) << text;
        if (!row.below.empty()) {
            EXPECT_EQ(lines[1], row.below) << text;
        }
    }
    EXPECT_EQ(LinesFrom(sections, kPrinterId)[1], "accepted (vendor 0525, product a700)") << text;
    // The fixed names, as opening each finds it.
    EXPECT_EQ(Columns(LinesFrom(text, "COM4 ")[0]), (std::vector<std::string>{"COM4", "COM4", kInUse})) << text;
    EXPECT_EQ(Columns(LinesFrom(text, "COM6 ")[0]), (std::vector<std::string>{"COM6", "COM6", "free"})) << text;
    EXPECT_EQ(Columns(LinesFrom(text, "COM10 ")[0]), (std::vector<std::string>{"COM10", "COM10", "missing"}))
        << text;
}

TEST_F(KivoCliExePortsTest, JsonCarriesTheSystemsNamesAndWhyAPortCannotBeOpened) {
    const ProcessResult r = Ports({"--json"});
    ASSERT_EQ(r.exit_status, 0) << r.out << r.err;
    // One document on one line.
    const std::string text = Lines(r.out);
    ASSERT_EQ(text.find('\n'), text.size() - 1) << text;
    const json doc = json::parse(text);

    const json free = Entry(doc.at("serial"), "path", "COM6");
    EXPECT_EQ(free, json({{"path", "COM6"},
                          {"kind", "usb-serial"},
                          {"maker", "FTDI"},
                          {"model", "FT232R USB UART"},
                          {"serial", nullptr},
                          {"ports", json::array({"COM6"})},
                          {"status", "free"},
                          {"friendly_name", "USB Serial Port (COM6)"},
                          {"instance_id", kFreeId}}))
        << free.dump();
    const json held = Entry(doc.at("serial"), "path", "COM4");
    EXPECT_EQ(held.value("kind", ""), "usb-acm") << held.dump();
    EXPECT_EQ(held.value("serial", ""), "85736323838351F0C1E1");
    EXPECT_EQ(held.value("status", ""), "busy");
    EXPECT_EQ(held.value("reason", ""), "in use by another program");
    EXPECT_EQ(held.value("remedy", ""), "close the program that uses it, then try again");
    EXPECT_EQ(held.value("instance_id", ""), kHeldId);
    const json missing = Entry(doc.at("serial"), "path", "COM10");
    EXPECT_EQ(missing.value("status", ""), "missing") << missing.dump();
    EXPECT_EQ(missing.value("reason", ""), "the system lists the port, but no device opens under its name");
    EXPECT_EQ(missing.value("friendly_name", ""), "USB Serial Port (COM10)");
    EXPECT_TRUE(missing.at("model").is_null());
    const json map_only = Entry(doc.at("serial"), "path", "COM11");
    EXPECT_EQ(map_only, json({{"path", "COM11"},
                              {"kind", "uart"},
                              {"maker", nullptr},
                              {"model", nullptr},
                              {"serial", nullptr},
                              {"ports", json::array()},
                              {"status", "missing"},
                              {"friendly_name", nullptr},
                              {"instance_id", nullptr}}))
        << map_only.dump();

    const json parallel = Entry(doc.at("parallel"), "path", "LPT2");
    EXPECT_EQ(parallel.value("kind", ""), "parallel") << parallel.dump();
    EXPECT_EQ(parallel.value("friendly_name", ""), "ECP Printer Port (LPT2)");
    EXPECT_EQ(parallel.value("maker", ""), "(Standard port types)");
    EXPECT_EQ(parallel.value("instance_id", ""), kParallelId);
    EXPECT_EQ(parallel.value("ports", json()), json::array({"LPT2"}));
    EXPECT_EQ(parallel.value("status", ""), "missing");

    const json printer = Entry(doc.at("usb"), "instance_id", kPrinterId);
    EXPECT_EQ(printer, json({{"path", printer_path_},
                             {"kind", "usb-printer"},
                             {"maker", "KIVO"},
                             {"model", "KIVO Label Printer K2"},
                             {"serial", "KIVOPORTS1"},
                             {"ports", json::array({"USB", "USB:KIVOPORTS1"})},
                             {"status", "free"},
                             {"friendly_name", "USB Printing Support"},
                             {"instance_id", kPrinterId},
                             {"interface_path", printer_path_},
                             {"accepted", true}}))
        << printer.dump();

    EXPECT_EQ(Entry(doc.at("ports"), "name", "COM4").value("status", ""), "busy");
    EXPECT_EQ(Entry(doc.at("ports"), "name", "COM6").value("status", ""), "free");
    EXPECT_EQ(Entry(doc.at("ports"), "name", "COM10").value("status", ""), "missing");
}

TEST_F(KivoCliExePortsTest, RemovedDevicesLeaveTheList) {
    ProcessResult r = Ports({"--json"}, false);
    ASSERT_EQ(r.exit_status, 0) << r.out << r.err;
    json doc = json::parse(Lines(r.out));
    // Let go of, the file behind COM4 opens.
    EXPECT_EQ(Entry(doc.at("serial"), "path", "COM4").value("status", ""), "free") << doc.dump();

    Unregister();
    r = Ports({"--json"}, false);
    ASSERT_EQ(r.exit_status, 0) << r.out << r.err;
    doc = json::parse(Lines(r.out));
    for (const std::string& id : {kFreeId, kHeldId, kMissingId, kParallelId, kPrinterId}) {
        EXPECT_TRUE(Entry(doc.at("serial"), "instance_id", id).is_null()) << id;
        EXPECT_TRUE(Entry(doc.at("parallel"), "instance_id", id).is_null()) << id;
        EXPECT_TRUE(Entry(doc.at("usb"), "instance_id", id).is_null()) << id;
    }
    for (const char* port : {"COM4", "COM6", "COM10", "COM11"}) {
        EXPECT_TRUE(Entry(doc.at("serial"), "path", port).is_null()) << port << " " << doc.dump();
    }
    // The name itself still opens what it is linked to.
    EXPECT_EQ(Entry(doc.at("ports"), "name", "COM6").value("status", ""), "free");
}

}  // namespace
}  // namespace kivo
