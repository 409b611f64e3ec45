// The serial link against the fake platform: device names, the exact line
// settings and time-outs written at every open, and the two primitives.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/fw_upload_ctrl.h"
#include "platform/api.h"
#include "tests/fake/fake_backend.h"

namespace kivo {
namespace {

using test::FakeBackend;
using test::FakePort;

// Opens serial ports through CFWUploadCtrl against a fake Win32 backend and checks what reached
// the port, so the tests need no hardware. The usual path is AddPort, then the Open helper, then a
// look at the fake's recorded calls, its stored DCB and time-outs, or the written bytes. A port
// has to be added before it is opened, under the device name the link is expected to use. The
// fixture's members are built in declaration order, the fake before the ScopedBackend that takes
// it, and go away in reverse order.
class SerialLinkTest : public ::testing::Test {
protected:
    FakeBackend fake;
    win::ScopedBackend installed{fake};
    CFWUploadCtrl ctrl;

    // The baud argument is a code and not a rate: the default 8 means 38400. The handle is passed
    // out after a failed open as well, since -2 leaves one that the caller has to close.
    int Open(const char* port, int baud = 8, int parity = 0, DownloadKind kind = 1,
             win::HANDLE* out = nullptr) {
        win::HANDLE h = nullptr;
        const int r = ctrl.OpenSerial(&h, port, baud, 8, parity, 1, 1, kind);
        if (out != nullptr) {
            *out = h;
        }
        return r;
    }
};

TEST_F(SerialLinkTest, DeviceNamesUseTheNamespaceOnlyForLongNamesStartingWithCom1) {
    const std::pair<const char*, const char*> names[] = {
        {"COM1", "COM1"},       {"COM9", "COM9"},           {"COM10", "\\\\.\\COM10"},
        {"COM1X", "\\\\.\\COM1X"}, {"COM20", "COM20"},       {"COM100", "\\\\.\\COM100"},
    };
    for (auto [port, device] : names) {
        // The port exists only under the expected device name, so a wrong prefix makes the open
        // fail. The prefix goes to names that begin with COM1 and are longer than four characters:
        // COM10 and COM1X get it, COM1 and COM20 do not.
        fake.AddPort(device);
        win::HANDLE h = nullptr;
        EXPECT_EQ(Open(port, 8, 0, 1, &h), 0) << port;
        EXPECT_EQ(fake.CallsOf("CreateFileA").back().name, device);
        win::CloseHandle(h);
    }
}

TEST_F(SerialLinkTest, OpenFollowsTheExactSequenceAndFlags) {
    fake.AddPort("COM3");
    win::HANDLE h = nullptr;
    ASSERT_EQ(Open("COM3", 8, 0, 1, &h), 0);
    EXPECT_EQ(fake.CallNames(),
              (std::vector<std::string>{"CreateFileA", "PurgeComm", "SetupComm", "GetCommTimeouts",
                                        "SetCommTimeouts", "GetCommState", "SetCommState"}));
    const auto open = fake.CallsOf("CreateFileA")[0];
    EXPECT_EQ(open.args, (std::vector<std::uint64_t>{win::GENERIC_READ | win::GENERIC_WRITE, 0,
                                                     win::OPEN_EXISTING, 0}));
    // 15 is the sum of the four purge flags 1, 2, 4 and 8: both directions are aborted and both
    // queues cleared, so no old bytes reach the new session.
    EXPECT_EQ(fake.CallsOf("PurgeComm")[0].args[1], 15u);
    EXPECT_EQ(fake.CallsOf("SetupComm")[0].args[1], 1024u);
    EXPECT_EQ(fake.CallsOf("SetupComm")[0].args[2], 1024u);
    EXPECT_EQ(fake.CallsOf("GetCommState")[0].args[1], 28u);  // DCBlength set before the query
    EXPECT_NE(h, win::INVALID_HANDLE_VALUE);
}

TEST_F(SerialLinkTest, LineSettingsOverwriteExactlyTheirFieldsAndKeepTheRest) {
    FakePort port;
    port.dcb = test::DefaultPortDcb();
    port.dcb.fInX = 1;          // kept
    port.dcb.fOutX = 1;         // cleared
    port.dcb.fNull = 1;         // cleared
    port.dcb.fParity = 1;       // cleared
    port.dcb.fAbortOnError = 1; // cleared
    port.dcb.fDsrSensitivity = 1;
    port.dcb.fErrorChar = 1;
    port.dcb.ByteSize = 7;
    port.dcb.StopBits = win::TWOSTOPBITS;
    port.dcb.XonChar = 0x21;    // kept, like the other characters and limits
    port.dcb.XonLim = 77;
    fake.AddPort("COM2", port);
    ASSERT_EQ(Open("COM2", 10), 0);
    const win::DCB& d = fake.Port("COM2").dcb;
    EXPECT_EQ(d.DCBlength, 28u);
    EXPECT_EQ(d.BaudRate, 115200u);
    EXPECT_EQ(d.ByteSize, 8);
    EXPECT_EQ(d.Parity, win::NOPARITY);
    EXPECT_EQ(d.StopBits, win::ONESTOPBIT);
    EXPECT_EQ(d.fBinary, 1u);
    EXPECT_EQ(d.fParity, 0u);
    EXPECT_EQ(d.fOutxCtsFlow, 1u);
    EXPECT_EQ(d.fOutxDsrFlow, 1u);
    EXPECT_EQ(d.fDtrControl, win::DTR_CONTROL_ENABLE);
    EXPECT_EQ(d.fDsrSensitivity, 0u);
    EXPECT_EQ(d.fTXContinueOnXoff, 1u);
    EXPECT_EQ(d.fOutX, 0u);
    EXPECT_EQ(d.fInX, 1u);
    EXPECT_EQ(d.fErrorChar, 0u);
    EXPECT_EQ(d.fNull, 0u);
    EXPECT_EQ(d.fRtsControl, win::RTS_CONTROL_ENABLE);
    EXPECT_EQ(d.fAbortOnError, 0u);
    EXPECT_EQ(d.XonChar, 0x21);
    EXPECT_EQ(d.XonLim, 77);
    EXPECT_EQ(d.XoffChar, 0x13);
}

TEST_F(SerialLinkTest, BaudCodesAndParityCodes) {
    const struct {
        int code;
        win::DWORD rate;
    } speeds[] = {{3, 1200},  {4, 2400},  {5, 4800},   {6, 9600},  {7, 19200}, {8, 38400},
                  {9, 57600}, {10, 115200}, {2, 9600}, {11, 9600}, {0, 9600}, {-5, 9600}};
    for (auto s : speeds) {
        fake.AddPort("COM4");  // reports 9600 before the open
        win::HANDLE h = nullptr;
        ASSERT_EQ(Open("COM4", s.code, 0, 1, &h), 0);
        EXPECT_EQ(fake.Port("COM4").dcb.BaudRate, s.rate) << "baud code " << s.code;
        win::CloseHandle(h);
    }
    // Codes 0, 1 and 2 select none, even and odd. For 3 and -1 the port ends with the mark parity
    // it started with, which is why the ports below are preset to it.
    const struct {
        int code;
        win::BYTE parity;
    } parities[] = {{0, win::NOPARITY}, {1, win::EVENPARITY}, {2, win::ODDPARITY},
                    {3, win::MARKPARITY}, {-1, win::MARKPARITY}};
    for (auto p : parities) {
        FakePort port;
        port.dcb = test::DefaultPortDcb();
        port.dcb.Parity = win::MARKPARITY;  // what the port had
        fake.AddPort("COM5", port);
        win::HANDLE h = nullptr;
        ASSERT_EQ(Open("COM5", 8, p.code, 1, &h), 0);
        EXPECT_EQ(fake.Port("COM5").dcb.Parity, p.parity) << "parity code " << p.code;
        win::CloseHandle(h);
    }
}

TEST_F(SerialLinkTest, TimeoutsByKindAndBaudCode) {
    // The multiplier is a base divided by the baud code, not by the rate: 76800 for kind 6 and
    // 57600 for the other kinds listed. Code 8 gives 76800 / 8 = 9600 for kind 6 and 57600 / 8 =
    // 7200 for kind 1.
    const struct {
        int code;
        DownloadKind kind;
        win::DWORD multiplier;
    } cases[] = {
        {6, 1, 9600},  {8, 6, 9600},   {8, 1, 7200}, {10, 6, 7680}, {10, 5, 5760},
        {3, 8, 19200}, {5, 7, 11520},  {7, 6, 10971},  // 76800 / 7, truncated
        // A code of 0 or below divides by 1: bounded, never a division by zero.
        {0, 1, 57600}, {-3, 6, 76800},
    };
    for (auto c : cases) {
        fake.AddPort("COM6");
        win::HANDLE h = nullptr;
        ASSERT_EQ(Open("COM6", c.code, 0, c.kind, &h), 0);
        const win::COMMTIMEOUTS& t = fake.Port("COM6").timeouts;
        // A read ends when the gap between two bytes exceeds 10 ms, or after 100 ms in total even
        // if nothing came.
        EXPECT_EQ(t.ReadIntervalTimeout, 10u);
        EXPECT_EQ(t.ReadTotalTimeoutMultiplier, 0u);
        EXPECT_EQ(t.ReadTotalTimeoutConstant, 100u);
        // Win32 counts this in milliseconds per byte, so the write limit grows with the length: at
        // 9600, two bytes may take 19200 ms.
        EXPECT_EQ(t.WriteTotalTimeoutMultiplier, c.multiplier)
            << "baud code " << c.code << ", kind " << c.kind;
        EXPECT_EQ(t.WriteTotalTimeoutConstant, 0u);
        win::CloseHandle(h);
    }
}

TEST_F(SerialLinkTest, OpenFailuresGiveMinusOneOrMinusTwo) {
    // Absent port: -1 and the invalid handle stored.
    win::HANDLE h = nullptr;
    EXPECT_EQ(Open("COM7", 8, 0, 1, &h), -1);
    EXPECT_EQ(h, win::INVALID_HANDLE_VALUE);

    // Busy port.
    fake.AddPort("COM8");
    win::HANDLE first = nullptr;
    ASSERT_EQ(Open("COM8", 8, 0, 1, &first), 0);
    EXPECT_EQ(Open("COM8", 8, 0, 1, &h), -1);
    EXPECT_EQ(win::GetLastError(), win::ERROR_SHARING_VIOLATION);
    win::CloseHandle(first);

    // Settings refused: -2, and the handle stays open for the caller to close.
    FakePort refusing;
    refusing.refuse_comm_state = true;
    fake.AddPort("COM9", refusing);
    EXPECT_EQ(Open("COM9", 8, 0, 1, &h), -2);
    ASSERT_NE(h, win::INVALID_HANDLE_VALUE);
    // The first handle on COM8 is closed by now, so the one still open is the refused COM9.
    EXPECT_EQ(fake.open_handles(), 1u);
    EXPECT_TRUE(win::CloseHandle(h));
}

TEST_F(SerialLinkTest, WriteSucceedsOnlyWhenEveryByteWent) {
    FakePort port;
    port.write_limit = 5;  // the write time-out cuts the sixth byte off
    fake.AddPort("COM1", port);
    win::HANDLE h = nullptr;
    ASSERT_EQ(Open("COM1", 8, 0, 1, &h), 0);
    const win::BYTE bytes[] = {0x00, 0x1B, 0x00, 0xFF};
    EXPECT_EQ(ctrl.WriteSerial(h, bytes, 4), 1);
    // The limit counts over the life of the port: four bytes went before, so one more fits and the
    // rest of the call is cut.
    EXPECT_EQ(ctrl.WriteSerial(h, bytes, 2), 0);  // one of two bytes went
    EXPECT_EQ(ctrl.WriteSerial(h, bytes, 1), 0);
    EXPECT_EQ(fake.Port("COM1").written, (std::vector<std::uint8_t>{0x00, 0x1B, 0x00, 0xFF, 0x00}));
    EXPECT_EQ(ctrl.WriteSerial(win::INVALID_HANDLE_VALUE, bytes, 1), 0);
}

TEST_F(SerialLinkTest, ReadReturnsWhatArrivedAndZeroOnFailure) {
    fake.AddPort("COM1");
    win::HANDLE h = nullptr;
    ASSERT_EQ(Open("COM1", 8, 0, 1, &h), 0);
    // Input is queued after the open because the open purges the port.
    fake.Port("COM1").input = {'0', 'K', 0x00};
    win::BYTE buffer[4] = {};
    // The result is a byte count, so the trailing zero byte counts too: three of the four asked
    // for.
    EXPECT_EQ(ctrl.ReadSerial(h, buffer, 4), 3);
    EXPECT_EQ(buffer[0], '0');
    EXPECT_EQ(buffer[2], 0x00);
    // Nothing arrives: the read waits its 100 ms total time-out and gives 0.
    const auto before = fake.now_ms();
    EXPECT_EQ(ctrl.ReadSerial(h, buffer, 4), 0);
    EXPECT_EQ(fake.now_ms() - before, 100u);
    EXPECT_EQ(ctrl.ReadSerial(win::INVALID_HANDLE_VALUE, buffer, 4), 0);
}

}  // namespace
}  // namespace kivo
