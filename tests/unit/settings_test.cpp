// The settings file: what it may hold, where it is found, and how a
// malformed one is refused.
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>

#include "settings/settings.h"
#include "tests/support/temp_dir.h"

namespace kivo {
namespace {

Environment EnvOf(std::map<std::string, std::string> vars) {
    return [vars](const char* name) -> std::optional<std::string> {
        auto it = vars.find(name);
        if (it == vars.end()) {
            return std::nullopt;
        }
        return it->second;
    };
}

TEST(SettingsTest, ReadsEverySectionWithCommentsAndCrLf) {
    const std::string text =
        "; development values\r\n"
        "[ports]\r\n"
        "COM1 = /dev/ttyS0        ; the first port\r\n"
        "  COM10=/dev/ttyUSB1\r\n"
        "LPT1 = /dev/lp0\r\n"
        "\r\n"
        "# another comment\r\n"
        "[log]\r\n"
        "path = /var/tmp/kivo/FW LOG;v2.TXT\r\n"
        "[service]\r\n"
        "answer-mask = 5a 3C 0F 81 22          ; five bytes\r\n";
    Settings s;
    SettingsError e;
    ASSERT_TRUE(ParseSettings(text, "kivo.conf", s, e)) << e.Message();
    EXPECT_EQ(s.ports, (std::map<std::string, std::string>{
                           {"COM1", "/dev/ttyS0"}, {"COM10", "/dev/ttyUSB1"}, {"LPT1", "/dev/lp0"}}));
    EXPECT_EQ(s.log_path, "/var/tmp/kivo/FW LOG;v2.TXT");  // ';' inside a value is no comment
    ASSERT_TRUE(s.answer_mask.has_value());
    EXPECT_EQ(*s.answer_mask, (std::array<std::uint8_t, 5>{0x5A, 0x3C, 0x0F, 0x81, 0x22}));
    EXPECT_EQ(s.source, "kivo.conf");
}

TEST(SettingsTest, EmptyFileGivesDefaults) {
    Settings s;
    SettingsError e;
    ASSERT_TRUE(ParseSettings("", "empty.conf", s, e));
    EXPECT_TRUE(s.ports.empty());
    EXPECT_TRUE(s.log_path.empty());
    EXPECT_FALSE(s.answer_mask.has_value());
}

TEST(SettingsTest, MalformedLinesAreRefusedWithLineAndReason) {
    const struct {
        std::string text;
        int line;
        std::string reason;  // part of the message
    } cases[] = {
        {"COM1 = /dev/ttyS0\n", 1, "before any section"},
        {"[ports\n", 1, "closing ']'"},
        {"[printer]\n", 1, "unknown section [printer]"},
        {"[ports]\nCOM1 /dev/ttyS0\n", 2, "expected 'key = value'"},
        {"[ports]\n= /dev/ttyS0\n", 2, "without a key"},
        {"[ports]\nCOM11 = /dev/ttyS10\n", 2, "unknown port name 'COM11'"},
        {"[ports]\ncom1 = /dev/ttyS0\n", 2, "unknown port name 'com1'"},
        {"[ports]\nUSB = /dev/usb/lp0\n", 2, "unknown port name 'USB'"},
        {"[ports]\nCOM1 = ttyS0\n", 2, "absolute path"},
        {"[ports]\nCOM1 =\n", 2, "needs a path"},
        {"[ports]\nCOM1 = /dev/ttyS0\n\nCOM1 = /dev/ttyS1\n", 4, "set twice"},
        {"[log]\nfile = /tmp/x\n", 2, "unknown key 'file' in [log]"},
        {"[log]\npath = relative/FW_LOG.TXT\n", 2, "absolute path"},
        {"[service]\nanswer-mask = 5A 3C 0F 81\n", 2, "five bytes in hex"},
        {"[service]\nanswer-mask = 5A 3C 0F 81 22 33\n", 2, "five bytes in hex"},
        {"[service]\nanswer-mask = 5A3C0F8122\n", 2, "five bytes in hex"},
        {"[service]\nanswer-mask = 5G 3C 0F 81 22\n", 2, "five bytes in hex"},
        {"[service]\nanswer-mask = 5 3C 0F 81 22\n", 2, "five bytes in hex"},
        {"[service]\nmask = 00 00 00 00 00\n", 2, "unknown key 'mask' in [service]"},
        {std::string("[log]\npath = /tmp/a\0b\n", 20), 2, "zero byte"},
        {"[log]\npath = /tmp/a\tb\n", 2, "control character"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        Settings s;
        s.log_path = "untouched";
        SettingsError e;
        EXPECT_FALSE(ParseSettings(c.text, "/etc/kivo/kivo.conf", s, e));
        EXPECT_EQ(e.line, c.line);
        EXPECT_NE(e.reason.find(c.reason), std::string::npos) << e.reason;
        EXPECT_EQ(e.Message().rfind("/etc/kivo/kivo.conf, line " + std::to_string(c.line) + ": ", 0), 0u)
            << e.Message();
        EXPECT_EQ(s.log_path, "untouched");  // nothing of a refused file is taken
    }
}

TEST(SettingsTest, FileIsFoundInItsOrder) {
    test::TempDir dir;
    const std::string config_home = dir.File("config");
    std::filesystem::create_directories(config_home + "/kivo");
    const std::string user_file = dir.Write("config/kivo/kivo.conf", {});

    // $KIVO_CONFIG first, even when it names a file that is not there.
    EXPECT_EQ(FindSettingsFile(EnvOf({{"KIVO_CONFIG", "/nowhere/k.conf"},
                                      {"XDG_CONFIG_HOME", config_home}})),
              "/nowhere/k.conf");
    EXPECT_EQ(FindSettingsFile(EnvOf({{"XDG_CONFIG_HOME", config_home}})), user_file);
    EXPECT_EQ(FindSettingsFile(EnvOf({{"HOME", dir.path().string()}})),
              std::filesystem::exists("/etc/kivo/kivo.conf") ? "/etc/kivo/kivo.conf" : "");
    std::filesystem::rename(config_home, dir.File(".config"));
    EXPECT_EQ(FindSettingsFile(EnvOf({{"HOME", dir.path().string()}})),
              dir.File(".config/kivo/kivo.conf"));
}

TEST(SettingsTest, LoadReportsMissingUnreadableAndOversizedFiles) {
    test::TempDir dir;
    Settings s;
    SettingsError e;
    EXPECT_FALSE(LoadSettings(EnvOf({{"KIVO_CONFIG", dir.File("missing.conf")}}), s, e));
    EXPECT_EQ(e.Message(), dir.File("missing.conf") + ": cannot be read: no such file");

    EXPECT_FALSE(LoadSettingsFile(dir.path().string(), s, e));
    EXPECT_NE(e.reason.find("not a regular file"), std::string::npos);

    const std::string big = dir.Write("big.conf", std::vector<std::uint8_t>(2 * 1024 * 1024, ';'));
    EXPECT_FALSE(LoadSettingsFile(big, s, e));
    EXPECT_NE(e.reason.find("too large"), std::string::npos);

    const std::string good = dir.Write("good.conf", {'[', 'l', 'o', 'g', ']', '\n'});
    EXPECT_TRUE(LoadSettings(EnvOf({{"KIVO_CONFIG", good}}), s, e));
    EXPECT_EQ(s.source, good);
}

TEST(SettingsTest, TheRepositorysDevelopmentFileIsValid) {
    Settings s;
    SettingsError e;
    ASSERT_TRUE(LoadSettingsFile(KIVO_SOURCE_DIR "/config/kivo.conf", s, e)) << e.Message();
    EXPECT_TRUE(s.answer_mask.has_value());
    EXPECT_FALSE(s.log_path.empty());
}

TEST(SettingsTest, DefaultLogPathFollowsXdgStateHome) {
    EXPECT_EQ(DefaultLogPath(EnvOf({{"XDG_STATE_HOME", "/s"}, {"HOME", "/h"}})), "/s/kivo/FW_LOG.TXT");
    EXPECT_EQ(DefaultLogPath(EnvOf({{"HOME", "/h"}})), "/h/.local/state/kivo/FW_LOG.TXT");
    EXPECT_EQ(DefaultLogPath(EnvOf({{"XDG_STATE_HOME", "relative"}, {"HOME", "/h"}})),
              "/h/.local/state/kivo/FW_LOG.TXT");
}

}  // namespace
}  // namespace kivo
