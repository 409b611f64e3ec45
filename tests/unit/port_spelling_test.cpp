// How a --port value is read, the same on every system: port names in any
// case, addresses with or without the printer's TCP port, host names, and
// what is none of these.
#include "tools/kivo-cli/port_spelling.h"

#include <gtest/gtest.h>

#include <string>

namespace kivo::cli {
namespace {

using Kind = PortSpelling::Kind;

// Checks how the text given for a port is sorted into a port name, an address, a host name or
// something unknown, and what then goes to the engine. ReadPortSpelling returns a kind with either
// a normalised text or a problem message, and EnginePortOf takes that result and fills in the port
// the engine opens. The table covers the sorting, and the later tests cover complete messages and
// the hand-over.
TEST(PortSpellingTest, TypedValuesAndWhatTheyName) {
    const struct {
        const char* given;
        Kind kind;
        const char* text;     // for a known kind
        const char* problem;  // for Unknown: where the message begins
    } cases[] = {
        {"COM1", Kind::Name, "COM1", ""},
        {"com1", Kind::Name, "COM1", ""},
        {"Com10", Kind::Name, "COM10", ""},
        {"lpt2", Kind::Name, "LPT2", ""},
        {"usb", Kind::Name, "USB", ""},
        {"Usb", Kind::Name, "USB", ""},
        {"USB:KIVOSN0001", Kind::Name, "USB:KIVOSN0001", ""},
        {"usb:ab-12.x", Kind::Name, "USB:ab-12.x", ""},  // the number as given, the prefix in capitals
        {"USB:", Kind::Unknown, "", "'USB:' names no USB serial number"},
        {"USB:A B", Kind::Unknown, "", "'USB:A B' names no USB serial number"},
        {"USB:A#B", Kind::Unknown, "", "'USB:A#B' names no USB serial number"},
        {"USB:..\\x", Kind::Unknown, "", "'USB:..\\x' names no USB serial number"},
        {"192.168.0.50", Kind::Address, "192.168.0.50", ""},
        {"192.168.0.50:9100", Kind::Address, "192.168.0.50", ""},
        {"127.0.0.1:09100", Kind::Address, "127.0.0.1", ""},
        {"localhost", Kind::HostName, "localhost", ""},
        {"LOCALHOST:9100", Kind::HostName, "LOCALHOST", ""},
        {"printer-7.plant.example", Kind::HostName, "printer-7.plant.example", ""},
        {"192.168.0.50:9101", Kind::Unknown, "", "the printer listens on TCP port 9100, not 9101"},
        {"printer:80", Kind::Unknown, "", "the printer listens on TCP port 9100, not 80"},
        {"192.168.0.50:99999999", Kind::Unknown, "", "the printer listens on TCP port 9100, not 99999999"},
        {"192.168.0.50:", Kind::Unknown, "", "unknown port '192.168.0.50:'"},
        {"192.168.0.50:http", Kind::Unknown, "", "unknown port '192.168.0.50:http'"},
        {":9100", Kind::Unknown, "", "unknown port ':9100'"},
        {"COM0", Kind::Unknown, "", "unknown port 'COM0'"},
        {"COM11", Kind::Unknown, "", "unknown port 'COM11'"},
        {"lpt4", Kind::Unknown, "", "unknown port 'lpt4'"},
        {"TCPIP", Kind::Unknown, "", "unknown port 'TCPIP'"},
        {"1.2.3", Kind::Unknown, "", "unknown port '1.2.3'"},
        {"256.1.1.1", Kind::Unknown, "", "unknown port '256.1.1.1'"},
        {"0x7f.0.0.1", Kind::Unknown, "", "unknown port '0x7f.0.0.1'"},
        {"1..2.3", Kind::Unknown, "", "unknown port '1..2.3'"},
        {"", Kind::Unknown, "", "unknown port ''"},
        {" localhost", Kind::Unknown, "", "unknown port ' localhost'"},
        {"-printer", Kind::Unknown, "", "unknown port '-printer'"},
        {"printer_1", Kind::Unknown, "", "unknown port 'printer_1'"},
    };
    for (const auto& c : cases) {
        const PortSpelling s = ReadPortSpelling(c.given, "the ports");
        EXPECT_EQ(s.kind, c.kind) << c.given;
        if (c.kind == Kind::Unknown) {
            // Searching backwards from position 0 can match only at the start, so this is a prefix
            // test. The rest of the message, such as the list of ports in brackets, is left to the
            // next test.
            EXPECT_EQ(s.problem.rfind(c.problem, 0), 0u) << c.given << ": " << s.problem;
        } else {
            EXPECT_EQ(s.text, c.text) << c.given;
            // A recognised value must leave the problem empty, so that an empty problem and a
            // known kind go together.
            EXPECT_EQ(s.problem, "") << c.given;
        }
    }
}

TEST(PortSpellingTest, AnUnknownValueIsNamedWithWhatTheSystemTakes) {
    // The second argument is quoted as it stands in brackets, so the caller decides which ports
    // the message offers.
    EXPECT_EQ(ReadPortSpelling("LPT9", "LPT1..LPT3, USB").problem, "unknown port 'LPT9' (LPT1..LPT3, USB)");
    // A wrong TCP port gets its own message, which repeats the address in both accepted forms and
    // does not use the caller's list, here "x".
    EXPECT_EQ(ReadPortSpelling("10.0.0.9:9101", "x").problem,
              "the printer listens on TCP port 9100, not 9101: give '10.0.0.9' or '10.0.0.9:9100'");
}

TEST(PortSpellingTest, OnlyAHostNameIsLookedUp) {
    std::string engine;
    std::string note;
    std::string problem;
    ASSERT_TRUE(EnginePortOf(ReadPortSpelling("com3", "x"), engine, note, problem));
    EXPECT_EQ(engine, "COM3");
    EXPECT_EQ(note, "");
    ASSERT_TRUE(EnginePortOf(ReadPortSpelling("10.1.2.3:9100", "x"), engine, note, problem));
    EXPECT_EQ(engine, "10.1.2.3");
    EXPECT_EQ(note, "");
}

}  // namespace
}  // namespace kivo::cli
