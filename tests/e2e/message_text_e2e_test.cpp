// kivo-cli's messages quote file names, ports and settings values that
// someone else may have chosen: a name such as `x ESC ] 2 ; TITLE BEL ESC [ 2 J
// ESC [ 31 m RED.txt` must reach the terminal as text (\x1B...), never as
// the sequences that would retitle, clear and colour it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/dev_settings.h"
#include "tests/support/run_process.h"
#include "tests/support/temp_dir.h"

namespace kivo {
namespace {

using Bytes = std::vector<std::uint8_t>;
// Path of the program under test, taken from a macro the build defines, so the test runs the real
// executable and reads what it prints.
const std::string kCli = KIVO_CLI_PATH;

// The name that retitles, clears and colours a terminal, and how it shows.
const std::string kEvil = "x\x1b]2;TITLE\x07\x1b[2J\x1b[31mRED.txt";
// Each control byte turns into four printable characters: a backslash, x and two upper-case hex
// digits, so BEL (0x07) shows as \x07 and ESC as \x1B. The cases compare this text exactly, so
// lower-case digits would fail them.
const std::string kEvilShown = "x\\x1B]2;TITLE\\x07\\x1B[2J\\x1B[31mRED.txt";

// What may not reach a terminal: C0 controls but the line feed, DEL, and
// the C1 controls in UTF-8.
std::string Unsafe(const std::string& text) {
    // Stays empty when nothing is found, which is what the test compares with; otherwise it lists
    // each offending byte, so a failure shows where it sits.
    std::string found;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Where char is signed, bytes from 0x80 up would be negative, so they would count as below
        // 0x20 and never equal 0xC2.
        const auto c = static_cast<unsigned char>(text[i]);
        const bool c1 = c == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) < 0xA0;
        if ((c < 0x20 && c != '\n') || c == 0x7F || c1) {
            // Value and offset are decimal: for kEvil the first entry is "byte 27 at 1; ".
            found += "byte " + std::to_string(c) + " at " + std::to_string(i) + "; ";
        }
    }
    return found;
}

Bytes Text(const std::string& s) { return Bytes(s.begin(), s.end()); }

TEST(MessageTextTest, OutsideTextReachesTheTerminalEscaped) {
    test::TempDir dir;
    // Valid settings with a log path inside the scratch folder, so cases using them fail on their
    // file or port argument and not on the settings.
    const std::string conf =
        dir.Write("kivo.conf", Text("[log]\npath = " + dir.File("FW_LOG.TXT") + "\n" + test::DevelopmentServiceSection()));
    const std::string good_env = "KIVO_CONFIG=" + conf;
    const std::string evil = dir.File(kEvil);
    const std::string evil_shown = dir.File(kEvilShown);
    // This file exists but holds no firmware, so its case gets past opening and reaches the
    // message about the content. The names starting with "missing-" are never written.
    dir.Write(kEvil, Text("not a firmware image"));
    const std::string missing = dir.File("missing-" + kEvil + ".BIN");
    const std::string missing_shown = dir.File("missing-" + kEvilShown + ".BIN");
    // The relative path makes the settings invalid, which brings the raw value into the error
    // message.
    const std::string bad_log_conf =
        dir.Write("bad-log.conf", Text("[log]\npath = rel\x1b]2;TITLE\x07\n"));
    // Never created, so the failure to open it puts its own name into the message.
    const std::string evil_conf = dir.File("k\x1b[2J.conf");

    // Expected exit statuses are 64 for a bad port, 66 for an unusable input file and 78 for
    // settings. Some literals are split after \x9B because a hex escape takes every hex digit that
    // follows, and would swallow the 2.
    const struct {
        const char* name;
        std::vector<std::string> args;
        std::string env;
        int exit_status;
        std::string shown;  // part of standard error
    } cases[] = {
        {"upload of a missing file", {"upload", "--port", "127.0.0.1", "--kind", "1", missing}, good_env, 66,
         "kivo-cli: cannot read '" + missing_shown + "': no such file\n"},
        {"upload of a file of the wrong kind", {"upload", "--port", "127.0.0.1", "--kind", "2", evil}, good_env, 66,
         "kivo-cli: '" + evil_shown + "' is not a firmware file"},
        {"upload of a file whose name holds a C1 CSI", {"upload", "--port", "127.0.0.1", "--kind", "1",
                                                        dir.File("fw\xC2\x9B" "2J.BIN")},
         good_env, 66, "cannot read '" + dir.File("fw\\xC2\\x9B2J.BIN") + "': no such file"},
        {"upload of a name that is no UTF-8", {"upload", "--port", "127.0.0.1", "--kind", "1",
                                               dir.File("fw\x9B" "2J\xC0\xAF.BIN")},
         good_env, 66, "cannot read '" + dir.File("fw\\x9B2J\\xC0\\xAF.BIN") + "': no such file"},
        {"upload to several ports", {"upload", "--port", "127.0.0.1", "--port", "127.0.0.2", "--kind", "1", missing},
         good_env, 66, "kivo-cli: cannot read '" + missing_shown + "': no such file\n"},
        {"frame of a missing file", {"frame", "--kind", "1", "-o", dir.File("out.bin"), missing}, good_env, 66,
         "kivo-cli: cannot read '" + missing_shown + "': no such file\n"},
        {"a port that is none", {"upload", "--port", "COM\x1b[2J1", "--kind", "1", missing}, good_env, 64,
         "COM\\x1B[2J1"},
        {"codes from a missing file", {"service-digest", "--salt", "00112233445566778899aabbccddeeff",
                                       "--rounds", "1000", "--from", missing},
         good_env, 66, "kivo-cli: cannot read '" + missing_shown + "': no such file\n"},
        {"a settings file named by the environment", {"upload", "--port", "127.0.0.1", "--kind", "1", missing},
         "KIVO_CONFIG=" + evil_conf, 78,
         "kivo-cli: settings file " + dir.File("k\\x1B[2J.conf") + ": cannot be read: no such file\n"},
        {"a settings value", {"upload", "--port", "127.0.0.1", "--kind", "1", missing}, "KIVO_CONFIG=" + bad_log_conf,
         78, "'path' must be an absolute path, not 'rel\\x1B]2;TITLE\\x07'\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> argv = {kCli};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        const test::ProcessResult r = test::RunProcess(argv, {c.env});
        EXPECT_EQ(r.exit_status, c.exit_status) << r.err;
        EXPECT_EQ(Unsafe(r.err), "") << r.err;
        // Needed beside the check above, which empty output would also pass: the name must appear,
        // in its escaped form.
        EXPECT_NE(r.err.find(c.shown), std::string::npos) << r.err;
    }
}

}  // namespace
}  // namespace kivo
