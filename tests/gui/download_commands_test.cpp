// The eight download commands of the main window, offscreen, with scripted
// boxes and file dialog: the checks and their order, the answer No, the size
// limits, the request handed to the engine, each result's box, the log line,
// the wait cursor and the progress window.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "frontend/fixed_tables.h"
#include "frontend/framework/testing.h"
#include "frontend/upload_dlg.h"
#include "res/dialog_templates.h"
#include "platform/posix/posix_backend.h"
#include "tests/fake/fake_backend.h"
#include "tests/fake/fake_printer.h"
#include "tests/support/temp_dir.h"

namespace kivo {
namespace {

namespace ft = ui::testing;
using Bytes = std::vector<std::uint8_t>;

const AnswerMask kMask = {0x31, 0x41, 0x59, 0x26, 0x53};  // these tests' own

constexpr ui::UINT kWarning = ui::MB_ICONEXCLAMATION;
constexpr ui::UINT kInformation = ui::MB_ICONINFORMATION;
constexpr ui::UINT kQuestion = ui::MB_YESNO;

struct Command {
    int button;
    DownloadKind kind;
    bool firmware;
};
constexpr Command kCommands[] = {
    {res::kIdcFw1Download, kKindFw1, true},     {res::kIdcFw2Download, kKindFw2, true},
    {res::kIdcFw3Download, kKindFw3, true},     {res::kIdcFwAllDownload, kKindFwAll, true},
    {res::kIdcTempDownload, kKindTemp, true},   {res::kIdcFontDownload, kKindFont, false},
    {res::kIdcFlash2Download, kKindFlash2, false}, {res::kIdcHanjaDownload, kKindHanja, false},
};

// A file each command takes: the image kinds a whole 2 MiB image, the font
// kinds 6 and 8 a small font (no file serves both: the image is larger than
// their limits).
const char* FileFor(const Command& c) {
    return c.kind == kKindFont || c.kind == kKindHanja ? "/fw/font.fnt" : "/fw/image.bin";
}

Bytes Pattern(std::size_t n) {
    Bytes b(n);
    for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<std::uint8_t>((i * 7) ^ (i >> 8));
    return b;
}

// The window with its upload replaced by a script: what it was asked, what
// it answers.
class ScriptedUploadDlg : public CUploadDlg {
public:
    explicit ScriptedUploadDlg(const Settings& settings) : CUploadDlg(settings) {}

    std::vector<UploadRequest> requests;
    UploadResult result = kUploadOk;
    int wait_depth_during_upload = -1;
    bool progress_open_during_upload = false;

protected:
    UploadResult Upload(const UploadRequest& request) override {
        requests.push_back(request);
        wait_depth_during_upload = ui::AfxWaitCursorDepth();
        progress_open_during_upload = ui::AfxIsBusy() != ui::FALSE;
        return result;
    }
};

Settings TestSettings(const test::TempDir& dir) {
    Settings s;
    s.answer_mask = kMask;
    s.log_path = dir.File("log/FW_LOG.TXT");
    return s;
}

class DownloadCommandsTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dlg.Create());
        fake.AddFile("/fw/image.bin", Pattern(2 * 1024 * 1024));
        fake.AddFile("/fw/font.fnt", Pattern(4096));
    }

    // The file dialog answers with `path`.
    void Choose(const std::string& path) {
        script.file_dialog_answers.push_back({ui::IDOK, path});
        ft::Click(dlg, res::kIdcFileOpen);
    }
    // The button's command, whether or not the button is enabled or shown.
    void Press(int button) { dlg.DispatchCommand(button, ui::BN_CLICKED); }
    void AnswerYes() { script.message_box_answers.push_back(ui::IDYES); }
    void Reset() {
        script.message_boxes.clear();
        script.progress_windows.clear();
        script.wait_cursor_begins = 0;
        dlg.requests.clear();
    }
    std::vector<std::string> LogLines() const {
        std::vector<std::string> lines;
        const Bytes bytes = std::filesystem::exists(log) ? test::ReadAll(log) : Bytes();
        std::string line;
        for (std::uint8_t b : bytes) {
            line += static_cast<char>(b);
            if (b == '\n') lines.push_back(std::exchange(line, {}));
        }
        return lines;
    }

    test::FakeBackend fake;
    win::ScopedBackend scope{fake};
    test::TempDir dir;
    std::string log = dir.File("log/FW_LOG.TXT");
    ft::UiScript script;
    ScriptedUploadDlg dlg{TestSettings(dir)};
};

void ExpectBox(const ft::MessageBoxRecord& box, const std::string& text, const std::string& caption,
               ui::UINT style) {
    EXPECT_EQ(box.text, text);
    EXPECT_EQ(box.caption, caption);
    EXPECT_EQ(box.style, style);
}

TEST_F(DownloadCommandsTest, WithoutAFileEveryCommandWarnsAndDoesNothingElse) {
    for (const Command& c : kCommands) {
        SCOPED_TRACE("kind " + std::to_string(c.kind));
        Reset();
        Press(c.button);
        ASSERT_EQ(script.message_boxes.size(), 1u);
        ExpectBox(script.message_boxes[0], kMsgSelectFile, kMsgFileErrorTitle, kWarning);
        EXPECT_EQ(script.wait_cursor_begins, 0);
        EXPECT_TRUE(dlg.requests.empty());
    }
}

// The field shows what a download would use: after a cancel, no file.
TEST_F(DownloadCommandsTest, ACancelledFileDialogLeavesNoFileAndTheFieldSaysSo) {
    Choose("/fw/image.bin");
    script.file_dialog_answers.push_back({ui::IDCANCEL, ""});
    ft::Click(dlg, res::kIdcFileOpen);
    EXPECT_EQ(dlg.GetDlgItem(res::kIdcFileName)->GetWindowText(), "File name");
    for (const Command& c : kCommands) {
        Reset();
        Press(c.button);
        ASSERT_EQ(script.message_boxes.size(), 1u);
        EXPECT_EQ(script.message_boxes[0].text, kMsgSelectFile);
    }
}

// Without the answer mask no printer can pass the handshake: every command
// says so, naming the settings file read (or where it looked), before the
// confirmation, and nothing is sent.
TEST(DownloadCommandsSettingsTest, WithoutAnAnswerMaskNothingIsAskedAndNothingSent) {
    test::FakeBackend fake;
    win::ScopedBackend scope{fake};
    fake.AddFile("/fw/image.bin", Pattern(2 * 1024 * 1024));
    test::TempDir dir;
    const struct {
        const char* source;
        const char* names;  // what the warning must name
    } cases[] = {
        {"/etc/kivo/kivo.conf", "The settings file /etc/kivo/kivo.conf has no answer-mask in its [service] section"},
        {"", "No settings file was found"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.source);
        Settings settings = TestSettings(dir);
        settings.answer_mask.reset();
        settings.source = c.source;
        ft::UiScript script;
        ScriptedUploadDlg dlg{settings};
        ASSERT_TRUE(dlg.Create());
        script.file_dialog_answers.push_back({ui::IDOK, "/fw/image.bin"});
        ft::Click(dlg, res::kIdcFileOpen);
        for (const Command& command : kCommands) {
            script.message_boxes.clear();
            dlg.DispatchCommand(command.button, ui::BN_CLICKED);
            ASSERT_EQ(script.message_boxes.size(), 1u);
            EXPECT_EQ(script.message_boxes[0].caption, "Settings Error");
            EXPECT_EQ(script.message_boxes[0].style, kWarning);
            EXPECT_NE(script.message_boxes[0].text.find(c.names), std::string::npos)
                << script.message_boxes[0].text;
            EXPECT_NE(script.message_boxes[0].text.find("answer-mask"), std::string::npos);
            // Where the settings were looked for, and the example to start from.
            EXPECT_NE(script.message_boxes[0].text.find("in order: $KIVO_CONFIG"), std::string::npos);
            EXPECT_NE(script.message_boxes[0].text.find("kivo.conf.example"), std::string::npos);
        }
        EXPECT_TRUE(dlg.requests.empty());
        EXPECT_EQ(script.wait_cursor_begins, 0);
    }
}

// The firmware kinds test the three letters after the dot of the file's own
// name; the font kinds test no name at all.
TEST_F(DownloadCommandsTest, NameTestOfEachKind) {
    const struct {
        const char* path;
        int button;
        bool passes;
    } cases[] = {
        {"/fw/a.bin", res::kIdcFw1Download, true},     {"/fw/A.HEX", res::kIdcFw1Download, true},
        {"/fw/a.HiN", res::kIdcFw1Download, true},     {"/fw/a.bEx", res::kIdcFw1Download, true},
        {"/fw/a.hix", res::kIdcFw1Download, true},     {"/fw/a.BEN", res::kIdcFw1Download, true},
        {"/fw/a.bix", res::kIdcFw1Download, true},     {"/fw/a.hen", res::kIdcFw1Download, true},
        {"/fw/a.fnt", res::kIdcFw1Download, false},    {"/fw/a.BIN", res::kIdcFw2Download, true},
        {"/fw/a.HEX", res::kIdcFw2Download, false},    {"/fw/a.hin", res::kIdcFw2Download, false},
        {"/fw/a.BIN2", res::kIdcFw3Download, true},    {"/fw/a.BINS", res::kIdcFwAllDownload, true},
        {"/fw/a.BI", res::kIdcTempDownload, false},    {"/fw/image", res::kIdcFw2Download, false},
        {"/fw/v1.2/FW.BIN", res::kIdcFw1Download, true},  // a dot in a folder says nothing
        {"/fw/v1.2/FW", res::kIdcFw1Download, false},
        {"/fw/.bin", res::kIdcFw1Download, true},
        {"/fw/a.txt", res::kIdcFontDownload, true},    {"/fw/a", res::kIdcFlash2Download, true},
        {"/fw/a.HEX", res::kIdcHanjaDownload, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.path) + " button " + std::to_string(c.button));
        Choose(c.path);
        Reset();
        Press(c.button);  // the confirmation, if it comes, is answered No
        ASSERT_EQ(script.message_boxes.size(), 1u);
        if (c.passes) {
            EXPECT_EQ(script.message_boxes[0].style, kQuestion);
        } else {
            ExpectBox(script.message_boxes[0], kMsgSelectBinaryFile, kMsgFileErrorTitle, kWarning);
        }
        EXPECT_TRUE(dlg.requests.empty());
    }
}

// An empty file is refused by every kind before the confirmation: it would
// put zeros into the printer's flash.
TEST_F(DownloadCommandsTest, AnEmptyFileIsRefusedBeforeTheConfirmation) {
    fake.AddFile("/fw/empty.bin", {});
    Choose("/fw/empty.bin");
    for (const Command& c : kCommands) {
        SCOPED_TRACE("kind " + std::to_string(c.kind));
        Reset();
        Press(c.button);
        ASSERT_EQ(script.message_boxes.size(), 1u);
        ExpectBox(script.message_boxes[0], "The file /fw/empty.bin is empty: there is nothing to download.",
                  kMsgFileErrorTitle, kWarning);
        EXPECT_EQ(script.wait_cursor_begins, 0);
        EXPECT_TRUE(dlg.requests.empty());
    }
    // A name the firmware kinds refuse gets the name warning first.
    fake.AddFile("/fw/empty.txt", {});
    Choose("/fw/empty.txt");
    Reset();
    Press(res::kIdcFw2Download);
    ASSERT_EQ(script.message_boxes.size(), 1u);
    EXPECT_EQ(script.message_boxes[0].text, kMsgSelectBinaryFile);
}

// A firmware kind sends a fixed window of the 2 MiB image: a file that ends
// before its kind's window, or is larger than the image, is refused with the
// file error box before the confirmation, its detail naming the file, its
// size and what the kind needs; nothing is sent. A file that reaches into
// the window goes on to the confirmation.
TEST_F(DownloadCommandsTest, AFirmwareFileOutsideItsKindsWindowIsRefusedBeforeTheConfirmation) {
    ASSERT_TRUE(ft::ShowActive(dlg));
    const struct {
        const char* path;
        std::size_t size;
        int button;
        const char* detail;  // null: the confirmation comes
    } cases[] = {
        {"/fw/FW1.BIN", 65536, res::kIdcFw1Download,
         "'/fw/FW1.BIN' is 65,536 bytes, but F/W1 (kind 1) sends the bytes 1,572,864 to 1,769,471 of the "
         "2,097,152-byte firmware image, so the file must be longer than 1,572,864 bytes and at most "
         "2,097,152 bytes."},
        {"/fw/EDGE1.BIN", 0x180000, res::kIdcFw1Download,
         "'/fw/EDGE1.BIN' is 1,572,864 bytes, but F/W1 (kind 1) sends the bytes 1,572,864 to 1,769,471 of "
         "the 2,097,152-byte firmware image, so the file must be longer than 1,572,864 bytes and at most "
         "2,097,152 bytes."},
        {"/fw/IN1.BIN", 0x180001, res::kIdcFw1Download, nullptr},
        {"/fw/FW2.BIN", 0x1B0000, res::kIdcFw2Download,
         "'/fw/FW2.BIN' is 1,769,472 bytes, but F/W2 (kind 2) sends the bytes 1,769,472 to 2,031,615 of "
         "the 2,097,152-byte firmware image, so the file must be longer than 1,769,472 bytes and at most "
         "2,097,152 bytes."},
        {"/fw/HUGE.BIN", 20000000, res::kIdcFwAllDownload,
         "'/fw/HUGE.BIN' is 20,000,000 bytes, larger than the firmware image: F/W ALL (kind 4) sends the "
         "bytes 1,572,864 to 2,031,615 of the 2,097,152-byte firmware image, so the file must be longer "
         "than 1,572,864 bytes and at most 2,097,152 bytes."},
        {"/fw/FULL.BIN", 0x200000, res::kIdcFwAllDownload, nullptr},
        {"/fw/small.fnt", 1000, res::kIdcFontDownload, nullptr},  // fonts are sent whole
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        fake.AddFile(c.path, Bytes(c.size, 0x5A));
        script.file_dialog_answers.push_back({ui::IDOK, c.path});
        ft::MouseClick(dlg, res::kIdcFileOpen);
        ASSERT_EQ(dlg.ChosenPath(), c.path);
        Reset();
        script.message_box_answers.push_back(ui::IDNO);
        ft::MouseClick(dlg, c.button);
        ASSERT_EQ(script.message_boxes.size(), 1u);
        if (c.detail != nullptr) {
            ExpectBox(script.message_boxes[0], kMsgSelectBinaryFile, kMsgFileErrorTitle, kWarning);
            EXPECT_EQ(script.message_boxes[0].detail, c.detail);
        } else {
            EXPECT_EQ(script.message_boxes[0].style, kQuestion);
        }
        EXPECT_EQ(script.wait_cursor_begins, 0);
        EXPECT_TRUE(script.progress_windows.empty());
        EXPECT_TRUE(dlg.requests.empty());
    }
}

TEST_F(DownloadCommandsTest, AnswerNoShowsNothingMoreAndNeverTheWaitCursor) {
    Choose("/fw/image.bin");
    for (const Command& c : kCommands) {
        SCOPED_TRACE("kind " + std::to_string(c.kind));
        Reset();
        script.message_box_answers.push_back(ui::IDNO);
        Press(c.button);
        ASSERT_EQ(script.message_boxes.size(), 1u);
        if (c.firmware) {
            ExpectBox(script.message_boxes[0], kMsgFirmwareConfirm, kMsgFirmwareConfirmTitle, kQuestion);
        } else {
            ExpectBox(script.message_boxes[0], kMsgFontConfirm, kMsgFontConfirmTitle, kQuestion);
        }
        EXPECT_EQ(script.wait_cursor_begins, 0);
        EXPECT_TRUE(script.progress_windows.empty());
        EXPECT_TRUE(dlg.requests.empty());
        EXPECT_TRUE(LogLines().empty());
    }
}

// The size limits apply after the operator confirmed, under the wait cursor,
// which ends before the warning. A font that cannot be opened is no size
// problem: the box names the file and the reason.
TEST_F(DownloadCommandsTest, FontSizeLimitsAtAndAboveTheLimit) {
    const struct {
        int button;
        std::size_t size;  // 0: the file cannot be opened
        const char* refusal;
        const char* title;
    } cases[] = {
        {res::kIdcFontDownload, 983040, nullptr, nullptr},
        {res::kIdcFontDownload, 983041, kMsgFont2TooBig, kMsgFontSizeError},
        {res::kIdcFontDownload, 0, "The file /fonts/f0.fnt cannot be opened: ", kMsgFileErrorTitle},
        {res::kIdcHanjaDownload, 458752, nullptr, nullptr},
        {res::kIdcHanjaDownload, 458753, kMsgFont3TooBig, kMsgFontSizeError},
        {res::kIdcHanjaDownload, 0, "The file /fonts/f0.fnt cannot be opened: ", kMsgFileErrorTitle},
        {res::kIdcFlash2Download, 2 * 1024 * 1024, nullptr, nullptr},  // no font limit: the image
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("button " + std::to_string(c.button) + " size " + std::to_string(c.size));
        const std::string path = "/fonts/f" + std::to_string(c.size) + ".fnt";
        if (c.size != 0) fake.AddFile(path, Bytes(c.size, 0x5A));
        Choose(path);
        Reset();
        AnswerYes();
        Press(c.button);
        ASSERT_GE(script.message_boxes.size(), 2u);
        EXPECT_EQ(script.message_boxes[0].style, kQuestion);
        EXPECT_EQ(script.wait_cursor_begins, 1);
        if (c.refusal != nullptr) {
            ASSERT_EQ(script.message_boxes.size(), 2u);
            if (c.size == 0) {
                EXPECT_EQ(script.message_boxes[1].text.rfind(c.refusal, 0), 0u)
                    << script.message_boxes[1].text;
                EXPECT_EQ(script.message_boxes[1].caption, c.title);
                EXPECT_EQ(script.message_boxes[1].style, kWarning);
            } else {
                ExpectBox(script.message_boxes[1], c.refusal, c.title, kWarning);
            }
            EXPECT_EQ(script.message_boxes[1].wait_cursor_depth, 0);
            EXPECT_TRUE(dlg.requests.empty());
            EXPECT_TRUE(script.progress_windows.empty());
        } else {
            ASSERT_EQ(dlg.requests.size(), 1u);
            EXPECT_EQ(script.message_boxes[1].text, kMsgFirmwareDone);
        }
        EXPECT_EQ(ui::AfxWaitCursorDepth(), 0);
    }
}

TEST_F(DownloadCommandsTest, RequestCarriesThePortTheSpeedCodeAndTheFixedLineSettings) {
    Choose("/fw/image.bin");
    struct Case {
        int port_index;
        int speed_index;
        std::string typed;  // into the address control, for TCPIP
        std::string port_name;
        int baud_code;
    };
    std::vector<Case> cases = {
        {0, 3, "", "LPT1", 8},  // the speed's code is passed for every port
        {2, 0, "", "LPT3", 5},
        {3, 5, "", "USB", 10},
        {4, 3, "192.168.1.10", "192.168.1.10", 8},
        {4, 1, "10.0.0.1", "10.0.0.1", 6},  // typed over the last address
    };
    for (int speed = 0; speed < 6; ++speed) cases.push_back({5 + speed, speed, "", "COM" + std::to_string(1 + speed), 5 + speed});
    cases.push_back({14, 5, "", "COM10", 10});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.port_name + " speed " + std::to_string(c.speed_index));
        ft::SelectItem(dlg, res::kIdcPort, c.port_index);
        ft::SelectItem(dlg, res::kIdcSpeed, c.speed_index);
        if (c.port_index == kPortIndexNetwork) {
            // The window is active again once the last command's progress
            // window has gone; the operator tabs from the port list into the
            // address control.
            ASSERT_TRUE(ft::ShowActive(dlg));
            ASSERT_TRUE(ft::TabTo(dlg, res::kIdcPort));
            ASSERT_TRUE(ft::TabTo(dlg, res::kIdcIpAddress));
            ft::TypeKeys(dlg, c.typed);
        }
        for (const Command& command : {kCommands[0], kCommands[5]}) {
            Choose(FileFor(command));
            Reset();
            AnswerYes();
            Press(command.button);
            ASSERT_EQ(dlg.requests.size(), 1u);
            const UploadRequest& r = dlg.requests[0];
            EXPECT_EQ(r.pszPortName, c.port_name);
            EXPECT_EQ(r.nBaudCode, c.baud_code);
            EXPECT_EQ(r.nDataBits, 8);
            EXPECT_EQ(r.nParity, 0);
            EXPECT_EQ(r.nStopBits, 1);
            EXPECT_EQ(r.nFlowControl, 1);
            EXPECT_EQ(r.pszFilePath, FileFor(command));
            EXPECT_EQ(r.nKind, command.kind);
            EXPECT_EQ(PortNameText(), c.port_name);  // kept after the command
            EXPECT_EQ(dlg.wait_depth_during_upload, 1);
            EXPECT_TRUE(dlg.progress_open_during_upload);
        }
    }
}

// A port that cannot be opened keeps its box and text, and the box says which
// device stands behind the port and what is wrong with it; every serial and
// parallel port in the list shows its device as a tooltip.
TEST_F(DownloadCommandsTest, APortErrorNamesTheDeviceAndTheReason) {
    auto& posix = win::posix::ThePosixBackend();
    const std::string missing = dir.File("ttyGONE");
    const std::string plain = dir.Write("not-a-device", Bytes{1});
    posix.SetPortDevice("COM7", missing);
    posix.SetPortDevice("LPT2", plain);
    ScriptedUploadDlg fresh{TestSettings(dir)};  // the list is filled at its start
    ASSERT_TRUE(fresh.Create());
    ui::CComboBox& ports = fresh.m_cboPort;
    const struct {
        const char* port;
        UploadResult result;
        std::string detail;
    } cases[] = {
        {"COM7", kUploadOpenFailed, "COM7 is " + missing + ": missing"},
        {"LPT2", kUploadOpenFailed, "LPT2 is " + plain + ": not a device"},
        {"COM7", kUploadSettingsRefused, "COM7 (" + missing + ") refused its line settings."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.port);
        int index = -1;
        for (int i = 0; i < ports.GetCount(); ++i) {
            ui::CString text;
            ports.GetLBText(i, text);
            if (text == c.port) index = i;
        }
        ASSERT_GE(index, 0);
        EXPECT_EQ(ports.GetItemToolTip(index), win::posix::ThePosixBackend().PortDevice(c.port));
        ft::SelectItem(fresh, res::kIdcPort, index);
        script.file_dialog_answers.push_back({ui::IDOK, "/fw/image.bin"});
        ft::Click(fresh, res::kIdcFileOpen);
        Reset();
        fresh.requests.clear();
        fresh.result = c.result;
        AnswerYes();
        fresh.DispatchCommand(res::kIdcFw1Download, ui::BN_CLICKED);
        ASSERT_EQ(script.message_boxes.size(), 2u);
        ExpectBox(script.message_boxes[1], kMsgCannotOpenPort, kMsgPortErrorTitle, kWarning);
        EXPECT_EQ(script.message_boxes[1].detail, c.detail);
    }
    posix.SetPortDevice("COM7", "/dev/ttyS6");
    posix.SetPortDevice("LPT2", "/dev/lp1");
}

// Each result has its box; the wait cursor and the progress window are gone
// before it shows.
TEST_F(DownloadCommandsTest, EachResultHasItsBox) {
    const struct {
        UploadResult result;
        const char* text;
        const char* caption;
        ui::UINT style;
        std::size_t log_lines;
    } cases[] = {
        {kUploadOk, kMsgFirmwareDone, kMsgFirmwareDoneTitle, kInformation, 1},
        {kUploadOpenFailed, kMsgCannotOpenPort, kMsgPortErrorTitle, kWarning, 0},
        {kUploadSettingsRefused, kMsgCannotOpenPort, kMsgPortErrorTitle, kWarning, 0},
        {kUploadProbeFailed, kMsgCannotTransmit, kMsgCommErrorTitle, kWarning, 0},
        {kUploadTransferFailed, kMsgCannotTransmit, kMsgCommErrorTitle, kWarning, 0},
        {-5, nullptr, nullptr, 0, 0},
    };
    for (const Command& command : kCommands) {
        Choose(FileFor(command));
        for (const auto& c : cases) {
            SCOPED_TRACE("kind " + std::to_string(command.kind) + " result " + std::to_string(c.result));
            std::filesystem::remove(log);
            Reset();
            dlg.result = c.result;
            AnswerYes();
            Press(command.button);
            ASSERT_EQ(dlg.requests.size(), 1u);
            ASSERT_EQ(script.progress_windows.size(), 1u);
            EXPECT_TRUE(script.progress_windows[0].closed);
            EXPECT_EQ(script.progress_windows[0].caption,
                      command.firmware ? kMsgFirmwareConfirmTitle : kMsgFontConfirmTitle);
            if (c.text == nullptr) {
                EXPECT_EQ(script.message_boxes.size(), 1u);  // the confirmation only
            } else {
                ASSERT_EQ(script.message_boxes.size(), 2u);
                ExpectBox(script.message_boxes[1], c.text, c.caption, c.style);
                EXPECT_EQ(script.message_boxes[1].wait_cursor_depth, 0);
                EXPECT_FALSE(script.message_boxes[1].progress_open);
            }
            EXPECT_EQ(LogLines().size(), c.log_lines);
            EXPECT_EQ(ui::AfxWaitCursorDepth(), 0);
        }
    }
}

// The confirmation keeps its text and names below it the file, the kind as
// its button says and where the download goes: the port, a serial port with
// its speed, the printer's address with its TCP port. After the download the
// success box says where the log line went.
TEST_F(DownloadCommandsTest, TheConfirmationNamesFileKindAndTargetAndTheSuccessTheLog) {
    ASSERT_TRUE(ft::ShowActive(dlg));
    const struct {
        int port_index;
        int speed_index;
        std::string typed;  // into the address control, for TCPIP
        int button;
        const char* file;
        std::string detail;
    } cases[] = {
        {0, 3, "", res::kIdcFw1Download, "/fw/image.bin",
         "File: /fw/image.bin\nDownload: F/W1 Download\nTo: LPT1"},
        {3, 3, "", res::kIdcFwAllDownload, "/fw/image.bin",
         "File: /fw/image.bin\nDownload: F/W ALL Download\nTo: USB"},
        {7, 5, "", res::kIdcFw2Download, "/fw/image.bin",
         "File: /fw/image.bin\nDownload: F/W2 Download\nTo: COM3 at 115200 bit/s"},
        {5, 0, "", res::kIdcFontDownload, "/fw/font.fnt",
         "File: /fw/font.fnt\nDownload: FONT Download(8M)\nTo: COM1 at 4800 bit/s"},
        {4, 3, "192.168.1.10", res::kIdcFontDownload, "/fw/font.fnt",
         "File: /fw/font.fnt\nDownload: FONT Download(8M)\nTo: the printer at 192.168.1.10, TCP port 9100"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.detail);
        script.file_dialog_answers.push_back({ui::IDOK, c.file});
        ft::MouseClick(dlg, res::kIdcFileOpen);
        ft::SelectItem(dlg, res::kIdcPort, c.port_index);
        ft::SelectItem(dlg, res::kIdcSpeed, c.speed_index);
        if (!c.typed.empty()) {
            ASSERT_TRUE(ft::ShowActive(dlg));
            ASSERT_TRUE(ft::TabTo(dlg, res::kIdcIpAddress));
            ft::TypeKeys(dlg, c.typed);
        }
        std::filesystem::remove(log);
        Reset();
        AnswerYes();
        ft::MouseClick(dlg, c.button);
        ASSERT_EQ(script.message_boxes.size(), 2u);
        EXPECT_EQ(script.message_boxes[0].style, kQuestion);
        EXPECT_TRUE(script.message_boxes[0].text == kMsgFirmwareConfirm ||
                    script.message_boxes[0].text == kMsgFontConfirm);
        EXPECT_EQ(script.message_boxes[0].detail, c.detail);
        ExpectBox(script.message_boxes[1], kMsgFirmwareDone, kMsgFirmwareDoneTitle, kInformation);
        EXPECT_EQ(script.message_boxes[1].detail, "Its line is in the download log " + log + ".");
        EXPECT_EQ(LogLines().size(), 1u);
        ASSERT_TRUE(ft::ShowActive(dlg));
    }
}

TEST_F(DownloadCommandsTest, SuccessWritesTheLogLineBeforeTheBox) {
    fake.AddFile("/fw/dir with space/F W.BIN", Pattern(2 * 1024 * 1024));
    fake.AddFile("/fw/dir with space/F W.FNT", Pattern(4096));
    Choose("/fw/dir with space/F W.BIN");
    AnswerYes();
    Press(res::kIdcTempDownload);
    Choose("/fw/dir with space/F W.FNT");
    AnswerYes();
    Press(res::kIdcFontDownload);
    const std::vector<std::string> lines = LogLines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "/fw/dir with space/F W.BIN 5/5 2010-6-21 9:4:5 \r\n");
    EXPECT_EQ(lines[1], "/fw/dir with space/F W.FNT 2010-6-21 9:4:5 \r\n");
}

// The log cannot take the line: the operator still learns that the file is
// in the printer, and where the line should have gone.
TEST_F(DownloadCommandsTest, ALogThatCannotBeWrittenStillShowsTheSuccessAndSaysSo) {
    // The log's folder would have to be made inside a plain file.
    const std::string blocker = dir.Write("not-a-folder", {1});
    Settings settings = TestSettings(dir);
    settings.log_path = blocker + "/FW_LOG.TXT";
    ScriptedUploadDlg other(settings);
    ASSERT_TRUE(other.Create());
    script.file_dialog_answers.push_back({ui::IDOK, "/fw/image.bin"});
    ft::Click(other, res::kIdcFileOpen);
    AnswerYes();
    other.DispatchCommand(res::kIdcFw1Download, ui::BN_CLICKED);
    ASSERT_EQ(script.message_boxes.size(), 3u);
    ExpectBox(script.message_boxes[1], kMsgFirmwareDone, kMsgFirmwareDoneTitle, kInformation);
    EXPECT_EQ(script.message_boxes[1].detail,
              "Its line could not be written to the download log " + blocker + "/FW_LOG.TXT.");
    EXPECT_EQ(script.message_boxes[2].caption, "Download Log");
    EXPECT_EQ(script.message_boxes[2].style, kWarning);
    EXPECT_NE(script.message_boxes[2].text.find(blocker + "/FW_LOG.TXT"), std::string::npos)
        << script.message_boxes[2].text;
}

// The real engine behind the window, with a printer on the fake network:
// the progress window follows the stages and the bytes of the frame.
// A printer that reset the connection before it had the whole frame: the
// communication box keeps its text and says below it how much the printer
// did not take.
TEST(DownloadCommandsEngineTest, APrinterThatDidNotTakeTheFrameIsNamedInTheCommunicationBox) {
    test::FakeBackend fake;
    win::ScopedBackend scope{fake};
    sim::PrinterBehaviour behaviour;
    behaviour.answer_mask = kMask;
    test::FakePrinter printer(behaviour, sim::SimLink::Network);
    printer.AttachTo(fake.socket_template);
    fake.socket_template.backlog = {{30000, win::WSAECONNRESET}};
    fake.AddFile("/fw/font.fnt", Pattern(70000));
    test::TempDir dir;
    ft::UiScript script;
    CUploadDlg dlg(TestSettings(dir));
    ASSERT_TRUE(dlg.Create());
    script.file_dialog_answers.push_back({ui::IDOK, "/fw/font.fnt"});
    ft::Click(dlg, res::kIdcFileOpen);
    ft::SelectItem(dlg, res::kIdcPort, kPortIndexNetwork);
    ASSERT_TRUE(ft::ShowActive(dlg));
    ASSERT_TRUE(ft::TabTo(dlg, res::kIdcIpAddress));
    ft::TypeKeys(dlg, "10.1.2.3");
    script.message_box_answers.push_back(ui::IDYES);
    ft::Click(dlg, res::kIdcFontDownload);

    ASSERT_EQ(script.message_boxes.size(), 2u);
    ExpectBox(script.message_boxes[1], kMsgCannotTransmit, kMsgCommErrorTitle, kWarning);
    EXPECT_EQ(script.message_boxes[1].detail,
              "The printer reset the connection; it did not take 30000 of the frame's 70007 bytes.");
}

TEST(DownloadCommandsEngineTest, NetworkUploadThroughTheEngineShowsItsProgress) {
    test::FakeBackend fake;
    win::ScopedBackend scope{fake};
    sim::PrinterBehaviour behaviour;
    behaviour.answer_mask = kMask;
    test::FakePrinter printer(behaviour, sim::SimLink::Network);
    printer.AttachTo(fake.socket_template);
    fake.AddFile("/fw/font.fnt", Pattern(70000));
    test::TempDir dir;
    ft::UiScript script;
    CUploadDlg dlg(TestSettings(dir));
    ASSERT_TRUE(dlg.Create());
    script.file_dialog_answers.push_back({ui::IDOK, "/fw/font.fnt"});
    ft::Click(dlg, res::kIdcFileOpen);
    ft::SelectItem(dlg, res::kIdcPort, kPortIndexNetwork);
    ASSERT_TRUE(ft::ShowActive(dlg));
    ASSERT_TRUE(ft::TabTo(dlg, res::kIdcIpAddress));
    ft::TypeKeys(dlg, "10.1.2.3");
    script.message_box_answers.push_back(ui::IDYES);
    ft::Click(dlg, res::kIdcFontDownload);

    ASSERT_EQ(printer.frames().size(), 1u);
    EXPECT_EQ(printer.frames()[0].payload, Pattern(70000));
    ASSERT_EQ(fake.sockets().size(), 1u);
    EXPECT_EQ(fake.sockets()[0].address, "10.1.2.3");
    ASSERT_EQ(script.message_boxes.size(), 2u);
    EXPECT_EQ(script.message_boxes[1].text, kMsgFirmwareDone);
    ASSERT_EQ(script.progress_windows.size(), 1u);
    const ft::ProgressRecord& progress = script.progress_windows[0];
    EXPECT_TRUE(progress.closed);
    EXPECT_GT(progress.last_total, 70000u);
    EXPECT_EQ(progress.last_done, progress.last_total);
    const std::vector<std::string> stages = {
        "Opening 10.1.2.3...",
        "Looking for the printer...",
        "Checking that the printer is of this family...",
        "Sending the file...",
        "The printer is writing its flash memory...",
        "Waiting for the printer to take the last bytes...",
        "Closing 10.1.2.3...",
    };
    std::vector<std::string> shown;
    for (const std::string& t : progress.texts) {
        if (shown.empty() || shown.back() != t) shown.push_back(t);
    }
    EXPECT_EQ(shown, stages);
}

// While a progress window is open the operator's clicks and the close button
// are dropped, also those still queued when it closes: no second command can
// start, during the upload or after it.
TEST(ProgressWindowTest, InputDuringTheOperationIsDropped) {
    ft::UiScript script;
    CUploadDlg dlg;
    ASSERT_TRUE(dlg.Create());
    ft::PostClick(dlg, res::kIdcFileOpen);
    ft::ProcessEvents();
    ASSERT_EQ(script.file_dialogs.size(), 1u);  // a click gets through when idle

    {
        ui::CProgressWnd progress;
        ASSERT_TRUE(progress.Create(&dlg, "Firmware Setup"));
        EXPECT_TRUE(ui::AfxIsBusy());
        ft::PostClick(dlg, res::kIdcFileOpen);
        ft::PostClose(dlg);
        progress.SetText("Sending the file...");  // repaints
        ft::PostClick(dlg, res::kIdcFileOpen);    // arrives late
        progress.DestroyWindow();
    }
    EXPECT_FALSE(ui::AfxIsBusy());
    ft::ProcessEvents();
    EXPECT_EQ(script.file_dialogs.size(), 1u);
    EXPECT_FALSE(ft::IsEnded(dlg));
}

}  // namespace
}  // namespace kivo
