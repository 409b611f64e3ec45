// The application's start-up: sockets support and the settings file.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "frontend/framework/testing.h"
#include "frontend/fixed_tables.h"
#include "frontend/upload_app.h"
#include "frontend/upload_dlg.h"
#include "platform/posix/posix_backend.h"
#include "res/dialog_templates.h"
#include "platform/backend.h"
#include "tests/fake/fake_backend.h"
#include "tests/support/temp_dir.h"

namespace kivo {
namespace {

// Sets an environment variable for one test and restores it afterwards.
class ScopedEnv {
public:
    // The pointer passed as name is kept as it is, so the string must outlive this object; the
    // tests pass literals. setenv copies the value, so a temporary string is fine there.
    ScopedEnv(const char* name, const std::string& value) : name_(name) {
        // The old value is copied into old_ before setenv runs, because setenv may invalidate the
        // pointer that getenv returned. Both assignments hang on the if through the comma
        // operator.
        if (const char* old = std::getenv(name)) old_ = old, had_ = true;
        setenv(name, value.c_str(), 1);
    }
    ~ScopedEnv() {
        // A variable that was set but empty comes back empty, and one that was not set is removed;
        // had_ tells the two apart where old_ could not.
        if (had_) {
            setenv(name_, old_.c_str(), 1);
        } else {
            unsetenv(name_);
        }
    }
    // A copy would restore the variable a second time, undoing whatever was set in between.
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    const char* name_;
    std::string old_;
    bool had_ = false;
};

TEST(UploadApp, SocketsFailureShowsTheMessageAndCreatesNoWindow) {
    test::FakeBackend fake;
    fake.wsastartup_fails = true;
    // Declared after fake, so it is destroyed first and the backend outlives its use.
    win::ScopedBackend scope(fake);
    ui::testing::UiScript script;
    CUploadApp app;
    // InitInstance returns FALSE after a good start too, so the tests tell the outcomes apart by
    // the boxes, the dialogs and the exit code.
    EXPECT_EQ(app.InitInstance(), ui::FALSE);
    ASSERT_EQ(script.message_boxes.size(), 1u);
    EXPECT_EQ(script.message_boxes[0].text, "IDP_SOCKETS_INIT_FAILED");
    EXPECT_EQ(script.message_boxes[0].style, ui::MB_OK);
    EXPECT_EQ(script.dialogs_created, 0);
    EXPECT_TRUE(script.modal_dialogs.empty());
    EXPECT_NE(app.ExitInstance(), 0);
}

TEST(UploadApp, MalformedSettingsFileIsNamedWithItsLineAndEndsTheProgram) {
    test::TempDir dir;
    const std::string file = dir.Write("kivo.conf", {'[', 'p', 'o', 'r', 't', 's', ']', '\n', 'n', 'o', 'n',
                                                    's', 'e', 'n', 's', 'e', '\n'});
    ScopedEnv env("KIVO_CONFIG", file);
    test::FakeBackend fake;
    win::ScopedBackend scope(fake);
    ui::testing::UiScript script;
    CUploadApp app;
    EXPECT_EQ(app.InitInstance(), ui::FALSE);
    ASSERT_EQ(script.message_boxes.size(), 1u);
    EXPECT_NE(script.message_boxes[0].text.find(file), std::string::npos) << script.message_boxes[0].text;
    EXPECT_NE(script.message_boxes[0].text.find("line 2"), std::string::npos) << script.message_boxes[0].text;
    EXPECT_EQ(script.dialogs_created, 0);
    EXPECT_EQ(app.ExitInstance(), kAppExitConfig);
}

TEST(UploadApp, GoodStartRunsTheMainWindowOnceAndEnds) {
    test::TempDir dir;
    // The mask keeps the box about a missing answer mask away, so the check for no boxes below can
    // hold.
    const std::string text = "[service]\nanswer-mask = 01 02 03 04 05\n";
    ScopedEnv env("KIVO_CONFIG", dir.Write("kivo.conf", std::vector<std::uint8_t>(text.begin(), text.end())));
    test::FakeBackend fake;
    win::ScopedBackend scope(fake);
    ui::testing::UiScript script;
    // Takes the place of the modal loop: it shows the window, runs the pending events so that
    // anything put off until then happens inside the test, and returns the dialog's result.
    script.on_modal = [](ui::CDialog& dlg) {
        EXPECT_TRUE(ui::testing::ShowActive(dlg));
        ui::testing::ProcessEvents();
        return ui::IDOK;
    };
    CUploadApp app;
    EXPECT_EQ(app.InitInstance(), ui::FALSE);
    // The braces make a list holding the single id 102, not 102 elements, so this checks both
    // which dialog ran and that it ran once.
    EXPECT_EQ(script.modal_dialogs, std::vector<int>{102});
    EXPECT_TRUE(script.message_boxes.empty());
    EXPECT_EQ(fake.CallsOf("WSAStartup").size(), 1u);
}

// A new user's first start: no settings file anywhere. Once the window
// shows, one box names the places looked at, in order, and the example.
TEST(UploadApp, FirstStartWithoutSettingsSaysWhereTheyGoOnceTheWindowShows) {
    // This path is fixed and no environment variable moves it, so a file there would be found and
    // the box would not come.
    if (std::filesystem::exists("/etc/kivo/kivo.conf")) {
        GTEST_SKIP() << "this machine has /etc/kivo/kivo.conf: there is no first start here";
    }
    test::TempDir home;
    ScopedEnv config("KIVO_CONFIG", "");
    ScopedEnv xdg("XDG_CONFIG_HOME", "");
    // The new folder holds no settings file, and its path goes into the expected list of places
    // below.
    ScopedEnv user("HOME", home.path().string());
    test::FakeBackend fake;
    win::ScopedBackend scope(fake);
    ui::testing::UiScript script;
    // A count the script never reaches here: if on_modal did not run, the check for 0 fails
    // instead of passing by chance.
    std::size_t boxes_before_shown = 99;
    script.on_modal = [&](ui::CDialog& dlg) {
        // Counted before the window shows. With 0 here and 1 after InitInstance, the box must have
        // come at or after the showing.
        boxes_before_shown = script.message_boxes.size();
        EXPECT_TRUE(ui::testing::ShowActive(dlg));
        ui::testing::ProcessEvents();
        return ui::IDOK;
    };
    CUploadApp app;
    EXPECT_EQ(app.InitInstance(), ui::FALSE);
    EXPECT_EQ(boxes_before_shown, 0u);
    ASSERT_EQ(script.message_boxes.size(), 1u);
    const std::string& text = script.message_boxes[0].text;
    // Root reads no user's file, whatever HOME says.
    const std::string places =
        ::geteuid() == 0 ? "in order: $KIVO_CONFIG (not set), /etc/kivo/kivo.conf (a program running as root "
                           "(or set-user-id or set-group-id) reads no user's settings file)."
                         : "in order: $KIVO_CONFIG (not set), " + home.path().string() +
                               "/.config/kivo/kivo.conf, /etc/kivo/kivo.conf.";
    EXPECT_NE(text.find("No settings file was found"), std::string::npos) << text;
    EXPECT_NE(text.find(places), std::string::npos) << text;
    EXPECT_NE(text.find("start from the example /etc/kivo/kivo.conf.example"), std::string::npos) << text;
    // Having no settings file is no error, unlike having a malformed one, which ends with
    // kAppExitConfig.
    EXPECT_EQ(app.ExitInstance(), kAppExitOk);
}

// A port whose device is missing, as the settings' [ports] map names it,
// is greyed in the window's list, its text still the port's name, and the
// list's tooltip, where the pointer rests on it, names it with the device.
TEST(UploadApp, APortWhoseDeviceIsMissingIsGreyedAndNamedInTheListsTooltip) {
    // This backend is shared by the whole process, so the two ports' devices are saved here and
    // put back at the end for the tests that follow.
    auto& posix = win::posix::ThePosixBackend();
    const std::string com3 = posix.PortDevice("COM3");
    const std::string com5 = posix.PortDevice("COM5");
    test::TempDir dir;
    // Nothing is created under this name, which is what makes COM5's device missing; COM3 gets
    // /dev/null, which exists.
    const std::string missing = dir.File("ttyGONE");
    const std::string text = "[ports]\nCOM3 = /dev/null\nCOM5 = " + missing +
                             "\n[service]\nanswer-mask = 01 02 03 04 05\n";
    ScopedEnv env("KIVO_CONFIG", dir.Write("kivo.conf", std::vector<std::uint8_t>(text.begin(), text.end())));
    test::FakeBackend fake;
    win::ScopedBackend scope(fake);
    ui::testing::UiScript script;
    // The checks sit in the callback, so without this flag the test would pass if the callback
    // never ran.
    bool checked = false;
    script.on_modal = [&](ui::CDialog& window) {
        // The cast to a reference throws if another kind of dialog is run, so the members below
        // are read from the right class.
        auto& dlg = dynamic_cast<CUploadDlg&>(window);
        ui::CComboBox& ports = dlg.m_cboPort;
        for (int i = 0; i < ports.GetCount(); ++i) {
            ui::CString port;
            ports.GetLBText(i, port);
            SCOPED_TRACE(port);
            EXPECT_EQ(port, kPortTexts[static_cast<std::size_t>(i)]);  // the text stays the port's name
            if (port == "COM5") {
                EXPECT_TRUE(ports.IsItemGrayed(i));
                EXPECT_EQ(ports.GetItemToolTip(i), missing);
            } else if (port == "COM3") {
                EXPECT_FALSE(ports.IsItemGrayed(i));
                EXPECT_EQ(ports.GetItemToolTip(i), "/dev/null");
            }
        }
        EXPECT_TRUE(ui::testing::ShowActive(dlg));
        const std::string tip = ui::testing::HoverToolTip(dlg, res::kIdcPort);
        // rfind with position 0 matches only at the start, so this is a "starts with" check.
        EXPECT_EQ(tip.rfind("Ports whose device is missing: ", 0), 0u) << tip;
        EXPECT_NE(tip.find("COM5 (" + missing + ")"), std::string::npos) << tip;
        EXPECT_EQ(tip.find("COM3"), std::string::npos) << tip;
        checked = true;
        return ui::IDOK;
    };
    CUploadApp app;
    EXPECT_EQ(app.InitInstance(), ui::FALSE);
    EXPECT_TRUE(checked);
    // The checks above are EXPECT, not ASSERT, so a failed one still reaches these two lines.
    posix.SetPortDevice("COM3", com3);
    posix.SetPortDevice("COM5", com5);
}

// A settings file the user may not read is named with the reason.
TEST(UploadApp, ASettingsFolderInPlaceOfTheFileIsNamedWithTheSystemsReason) {
    test::TempDir dir;
    // The folder itself is given as the file. Reading it fails for root as well, whom file
    // permissions would not stop.
    ScopedEnv env("KIVO_CONFIG", dir.path().string());
    test::FakeBackend fake;
    win::ScopedBackend scope(fake);
    ui::testing::UiScript script;
    CUploadApp app;
    EXPECT_EQ(app.InitInstance(), ui::FALSE);
    ASSERT_EQ(script.message_boxes.size(), 1u);
    EXPECT_NE(script.message_boxes[0].text.find(dir.path().string() + ": cannot be read: is a directory"),
              std::string::npos)
        << script.message_boxes[0].text;
    // An unreadable file and a malformed one share this exit code.
    EXPECT_EQ(app.ExitInstance(), kAppExitConfig);
}

}  // namespace
}  // namespace kivo
