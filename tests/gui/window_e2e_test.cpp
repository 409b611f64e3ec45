// The window (offscreen, on the real platform) against printer-sim: choose a
// file through the file dialog, pick the link, press a download button and
// answer Yes; the simulated printer stores exactly the file's window, the
// success box shows, and the log gains its line.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "engine/download_frame.h"
#include "core/access_code.h"
#include "frontend/fixed_tables.h"
#include "frontend/framework/testing.h"
#include "frontend/upload_dlg.h"
#include "platform/posix/posix_backend.h"
#include "protocol/image_window.h"
#include "res/dialog_templates.h"
#include "settings/settings.h"
#include "tests/support/sim_process.h"
#include "tests/support/temp_dir.h"
#include "tests/support/upload_world.h"

namespace kivo {
namespace {

using protocol::FixedPayloadLength;
using protocol::ImageWindowOffset;

namespace ft = ui::testing;
using Bytes = std::vector<std::uint8_t>;

const std::string kSim = PRINTER_SIM_PATH;
const std::string kDevSettings = std::string(KIVO_SOURCE_DIR) + "/config/kivo.conf";

Bytes Pattern(std::size_t n) {
    Bytes b(n);
    std::uint32_t x = 12345;
    for (auto& v : b) {
        x = x * 1103515245u + 12345u;
        v = static_cast<std::uint8_t>(x >> 16);
    }
    return b;
}

// The bytes of the file a frame of this kind carries on this link.
Bytes Window(const Bytes& file, DownloadKind kind, FrameLink link) {
    const std::size_t offset = ImageWindowOffset(kind, link);
    Bytes out(FixedPayloadLength(kind), 0);
    for (std::size_t i = 0; i < out.size() && offset + i < file.size(); ++i) out[i] = file[offset + i];
    return out;
}

class WindowE2ETest : public ::testing::Test {
protected:
    void SetUp() override {
        SettingsError error;
        ASSERT_TRUE(LoadSettingsFile(kDevSettings, settings, error)) << error.Message();
        settings.log_path = dir.File("log/FW_LOG.TXT");
        image_path = dir.Write("firmware image.BIN", image);
    }

    std::unique_ptr<test::SimProcess> StartSim(std::vector<std::string> args) {
        args.insert(args.end(), {"--store", dir.File("store")});
        auto sim = std::make_unique<test::SimProcess>(kSim, args, std::vector<std::string>{"KIVO_CONFIG=" + kDevSettings},
                                                      dir.File("sim.log"), 1);
        EXPECT_TRUE(sim->ready()) << "printer-sim did not start";
        return sim;
    }

    Bytes Stored(int seq, int kind) const {
        char name[64];
        std::snprintf(name, sizeof name, "frame-%04d-kind%d.bin", seq, kind);
        return test::ReadAll(dir.File("store") + "/" + name);
    }

    // The printer's address each stored network frame came to, in order.
    std::vector<std::string> StoredAddresses() const {
        std::vector<std::string> addresses;
        for (const std::string& line : test::ReadLines(dir.File("store") + "/frames.jsonl")) {
            const std::string address = test::JsonLineField(line, "address");
            if (!address.empty()) addresses.push_back(address);
        }
        return addresses;
    }

    // The operator's steps: the file, the port (and the printer's address,
    // typed), the button, Yes.
    void Download(CUploadDlg& dlg, int port_index, int button, const std::string& address = {}) {
        script.file_dialog_answers.push_back({ui::IDOK, image_path});
        ft::Click(dlg, res::kIdcFileOpen);
        ft::SelectItem(dlg, res::kIdcPort, port_index);
        if (!address.empty()) TypeAddress(dlg, address);
        script.message_box_answers.push_back(ui::IDYES);
        ft::Click(dlg, button);
    }

    static void TypeAddress(CUploadDlg& dlg, const std::string& address) {
        ASSERT_TRUE(ft::ShowActive(dlg));
        ASSERT_TRUE(ft::TabTo(dlg, res::kIdcIpAddress));
        ft::TypeKeys(dlg, address);
    }

    test::TempDir dir;
    Settings settings;
    Bytes image = Pattern(2 * 1024 * 1024);
    std::string image_path;
    ft::UiScript script;
};

// The address as typed, and no other, is the printer's: the simulator
// listens on each and records which one every frame came to. Most fields
// have three digits, which a field too narrow for the dialog's font (the
// tests run again with stand-in fonts, gui/CMakeLists.txt) would not show
// or would drop.
TEST_F(WindowE2ETest, FirmwareOverTheNetworkToTheTypedAddress) {
    const std::vector<std::string> addresses = {"127.0.0.105", "127.100.200.255", "127.255.255.254", "127.0.0.21"};
    std::vector<std::string> args;
    for (const std::string& address : addresses) args.insert(args.end(), {"--tcp", address});
    auto sim = StartSim(args);
    std::vector<std::string> reached;
    for (const std::string& address : addresses) {
        SCOPED_TRACE(address);
        script.message_boxes.clear();
        CUploadDlg dlg(settings);
        ASSERT_TRUE(dlg.Create());
        Download(dlg, kPortIndexNetwork, res::kIdcFw1Download, address);
        EXPECT_EQ(dlg.m_ipAddress.GetWindowText(), address);
        EXPECT_TRUE(dlg.m_ipAddress.IsShownWhole());

        ASSERT_EQ(script.message_boxes.size(), 2u);
        EXPECT_EQ(script.message_boxes[1].text, kMsgFirmwareDone) << script.message_boxes[1].detail;
        reached.push_back(address);
        EXPECT_EQ(StoredAddresses(), reached);
        EXPECT_EQ(Stored(static_cast<int>(reached.size()), 1), Window(image, 1, FrameLink::Network));
    }
    const auto lines = test::ReadLines(settings.log_path);
    ASSERT_EQ(lines.size(), addresses.size());
    EXPECT_EQ(lines[0].rfind(image_path + " 1/5 ", 0), 0u) << lines[0];
    EXPECT_EQ(sim->Stop(), 0);
}

// A printer that answers the probe but not the challenge as the settings'
// answer mask expects: the communication box keeps its text, and its detail
// names the printer's address and port and the settings file to check.
TEST_F(WindowE2ETest, AWrongAnswerMaskIsNamedWithTheSettingsFileInTheCommunicationBox) {
    const std::string other = "[service]\nanswer-mask = 01 02 03 04 05\n";
    const std::string other_conf = dir.Write("other-printer.conf", Bytes(other.begin(), other.end()));
    auto sim = std::make_unique<test::SimProcess>(
        kSim, std::vector<std::string>{"--tcp", "127.0.0.22", "--store", dir.File("store")},
        std::vector<std::string>{"KIVO_CONFIG=" + other_conf}, dir.File("sim.log"), 1);
    ASSERT_TRUE(sim->ready()) << "printer-sim did not start";
    CUploadDlg dlg(settings);
    ASSERT_TRUE(dlg.Create());
    ASSERT_TRUE(ft::ShowActive(dlg));
    script.file_dialog_answers.push_back({ui::IDOK, image_path});
    ft::MouseClick(dlg, res::kIdcFileOpen);
    ASSERT_TRUE(ft::TabTo(dlg, res::kIdcPort));
    ft::SelectItem(dlg, res::kIdcPort, kPortIndexNetwork);
    TypeAddress(dlg, "127.0.0.22");
    script.message_box_answers.push_back(ui::IDYES);
    ft::MouseClick(dlg, res::kIdcFw1Download);

    ASSERT_EQ(script.message_boxes.size(), 2u);
    EXPECT_EQ(script.message_boxes[1].text, kMsgCannotTransmit);
    EXPECT_EQ(script.message_boxes[1].caption, kMsgCommErrorTitle);
    EXPECT_EQ(script.message_boxes[1].detail,
              "The printer on 127.0.0.22 port 9100 answered the probe, but its answer to the challenge is "
              "wrong: the answer mask of the settings is not the one this printer uses; check [service] "
              "answer-mask in " + kDevSettings + ".");
    EXPECT_FALSE(std::filesystem::exists(dir.File("store") + "/frames.jsonl"));
    EXPECT_TRUE(test::ReadLines(settings.log_path).empty());
    EXPECT_EQ(sim->Stop(), 0);
}

TEST_F(WindowE2ETest, FirmwareOverASerialLineMappedToCom1) {
    const std::string tty = dir.File("ttyKIVO");
    auto sim = StartSim({"--serial", tty});
    win::posix::PosixBackend& backend = win::posix::ThePosixBackend();
    const std::string previous = backend.PortDevice("COM1");
    backend.SetPortDevice("COM1", tty);
    CUploadDlg dlg(settings);
    ASSERT_TRUE(dlg.Create());
    ft::SelectItem(dlg, res::kIdcSpeed, 5);  // 115200
    Download(dlg, kPortIndexFirstSerial, res::kIdcFw2Download);
    backend.SetPortDevice("COM1", previous);

    ASSERT_EQ(script.message_boxes.size(), 2u);
    EXPECT_EQ(script.message_boxes[1].text, kMsgFirmwareDone);
    EXPECT_EQ(Stored(1, 2), Window(image, 2, FrameLink::Serial));
    EXPECT_EQ(test::ReadLines(settings.log_path).size(), 1u);
    EXPECT_EQ(sim->Stop(), 0);
}

// The first development code of the fixtures, as an operator types it.
std::string TypedDevelopmentCode(const Settings& settings) {
    std::ifstream in(std::string(KIVO_SOURCE_DIR) + "/tests/fixtures/access_codes.txt");
    std::string line;
    while (std::getline(in, line) && (line.empty() || line[0] == '#')) {
    }
    return settings.access_codes ? TypedAccessCode(line, settings.access_codes->mask) : std::string();
}

// With a stored code typed into the box, all six image and font buttons
// download over the network.
TEST_F(WindowE2ETest, EveryButtonTheCodeOpensDownloadsOverTheNetwork) {
    auto sim = StartSim({"--tcp", "127.0.0.23"});
    const Bytes font = Pattern(40000);
    const std::string font_path = dir.Write("font.fnt", font);
    CUploadDlg dlg(settings);
    ASSERT_TRUE(dlg.Create());
    const std::string code = TypedDevelopmentCode(settings);
    ASSERT_EQ(code.size(), 10u);
    ft::TypeText(dlg, res::kIdcPassword, code);
    ft::SelectItem(dlg, res::kIdcPort, kPortIndexNetwork);
    TypeAddress(dlg, "127.0.0.23");
    const struct {
        int button;
        DownloadKind kind;
    } buttons[] = {
        {res::kIdcFw1Download, 1},   {res::kIdcFw2Download, 2},  {res::kIdcFw3Download, 3},
        {res::kIdcFwAllDownload, 4}, {res::kIdcTempDownload, 5}, {res::kIdcFontDownload, 6},
    };
    int seq = 0;
    for (const auto& b : buttons) {
        SCOPED_TRACE("kind " + std::to_string(b.kind));
        script.message_boxes.clear();
        script.file_dialog_answers.push_back({ui::IDOK, b.kind == 6 ? font_path : image_path});
        ft::Click(dlg, res::kIdcFileOpen);
        script.message_box_answers.push_back(ui::IDYES);
        ft::Click(dlg, b.button);  // a click on a disabled button would do nothing
        ASSERT_EQ(script.message_boxes.size(), 2u);
        EXPECT_EQ(script.message_boxes[1].text, kMsgFirmwareDone);
        EXPECT_EQ(Stored(++seq, b.kind), b.kind == 6 ? font : Window(image, b.kind, FrameLink::Network));
    }
    EXPECT_EQ(test::ReadLines(settings.log_path).size(), 6u);
    EXPECT_EQ(sim->Stop(), 0);
}

TEST_F(WindowE2ETest, NobodyListeningGivesTheCommunicationBoxAndNoLogLine) {
    CUploadDlg dlg(settings);
    ASSERT_TRUE(dlg.Create());
    Download(dlg, kPortIndexNetwork, res::kIdcFwAllDownload, "127.0.0.22");  // no simulator there
    ASSERT_EQ(script.message_boxes.size(), 2u);
    EXPECT_EQ(script.message_boxes[1].text, kMsgCannotTransmit);
    EXPECT_TRUE(test::ReadLines(settings.log_path).empty());
}

}  // namespace
}  // namespace kivo
