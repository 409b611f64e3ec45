// The application's start-up: sockets support and the settings file.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "frontend/framework/testing.h"
#include "frontend/upload_app.h"
#include "platform/backend.h"
#include "tests/fake/fake_backend.h"
#include "tests/support/temp_dir.h"

namespace kivo {
namespace {

// Sets an environment variable for one test and restores it afterwards.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const std::string& value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old, had_ = true;
        setenv(name, value.c_str(), 1);
    }
    ~ScopedEnv() {
        if (had_) {
            setenv(name_, old_.c_str(), 1);
        } else {
            unsetenv(name_);
        }
    }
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
    win::ScopedBackend scope(fake);
    ui::testing::UiScript script;
    CUploadApp app;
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
    ScopedEnv env("KIVO_CONFIG", dir.Write("kivo.conf", {'[', 'l', 'o', 'g', ']', '\n'}));
    test::FakeBackend fake;
    win::ScopedBackend scope(fake);
    ui::testing::UiScript script;
    CUploadApp app;
    EXPECT_EQ(app.InitInstance(), ui::FALSE);
    EXPECT_EQ(script.modal_dialogs, std::vector<int>{102});
    EXPECT_TRUE(script.message_boxes.empty());
    EXPECT_EQ(fake.CallsOf("WSAStartup").size(), 1u);
}

}  // namespace
}  // namespace kivo
