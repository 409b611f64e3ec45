// The Windows backend's serial calls on a COM port that wine gives to a
// pseudo-terminal, with the printer simulator on its other side.
//
// Where wine differs from Windows (and is not checked here): a pseudo-
// terminal has no modem lines, so DTR, RTS, CTS and DSR are fixed; the line
// has no speed, so nothing is paced by the baud rate; Linux keeps no parity
// on a pseudo-terminal (wine then reads back no parity, or a value no DCB
// has), so only lines without parity are read back; and a second open of a
// port held without sharing succeeds, where Windows refuses it as busy.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "engine/fw_upload_ctrl.h"
#include "platform/api.h"
#include "platform/scoped_handle.h"
#include "tests/wine/win32_world.h"

namespace {

using namespace win;

HANDLE OpenPort() {
    const std::string name = kivo::test::WorldSetting("KIVO_TEST_COM");
    return CreateFileA(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0,
                       nullptr);
}

TEST(Win32SerialTest, KeepsTheLineSettingsAndTimeoutsItWasGiven) {
    ScopedHandle port(OpenPort());
    ASSERT_NE(port.Get(), INVALID_HANDLE_VALUE) << GetLastError();
    EXPECT_TRUE(PurgeComm(port.Get(), PURGE_TXABORT | PURGE_RXABORT | PURGE_TXCLEAR | PURGE_RXCLEAR));
    EXPECT_TRUE(SetupComm(port.Get(), 1024, 1024));

    for (const DWORD baud : {CBR_115200, CBR_9600, CBR_57600}) {
        SCOPED_TRACE(baud);
        DCB dcb{};
        dcb.DCBlength = sizeof dcb;
        ASSERT_TRUE(GetCommState(port.Get(), &dcb)) << GetLastError();
        dcb.BaudRate = baud;
        dcb.ByteSize = 8;
        dcb.Parity = NOPARITY;
        dcb.StopBits = ONESTOPBIT;
        dcb.fBinary = 1;
        dcb.fDtrControl = DTR_CONTROL_ENABLE;
        dcb.fRtsControl = RTS_CONTROL_ENABLE;
        ASSERT_TRUE(SetCommState(port.Get(), &dcb)) << GetLastError();
        DCB back{};
        back.DCBlength = sizeof back;
        ASSERT_TRUE(GetCommState(port.Get(), &back));
        EXPECT_EQ(back.BaudRate, baud);
        EXPECT_EQ(back.ByteSize, 8);
        EXPECT_EQ(back.Parity, NOPARITY);
        EXPECT_EQ(back.StopBits, ONESTOPBIT);
        EXPECT_EQ(back.fBinary, 1u);
    }

    COMMTIMEOUTS timeouts{10, 0, 100, 480, 0};
    ASSERT_TRUE(SetCommTimeouts(port.Get(), &timeouts));
    COMMTIMEOUTS back{};
    ASSERT_TRUE(GetCommTimeouts(port.Get(), &back));
    EXPECT_EQ(back.ReadIntervalTimeout, 10u);
    EXPECT_EQ(back.ReadTotalTimeoutConstant, 100u);
    EXPECT_EQ(back.WriteTotalTimeoutMultiplier, 480u);

    DWORD errors = 99;
    COMSTAT status{};
    ASSERT_TRUE(ClearCommError(port.Get(), &errors, &status));
    EXPECT_EQ(errors, 0u);
    EXPECT_EQ(status.cbInQue, 0u);
}

TEST(Win32SerialTest, AReadOfASilentLineEndsAtItsTimeoutWithNothing) {
    ScopedHandle port(OpenPort());
    ASSERT_NE(port.Get(), INVALID_HANDLE_VALUE) << GetLastError();
    COMMTIMEOUTS timeouts{10, 0, 100, 0, 0};
    ASSERT_TRUE(SetCommTimeouts(port.Get(), &timeouts));
    std::uint8_t buffer[16];
    DWORD read = 99;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(ReadFile(port.Get(), buffer, sizeof buffer, &read, nullptr)) << GetLastError();
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(read, 0u);
    EXPECT_GE(took, std::chrono::milliseconds(90));
    EXPECT_LT(took, std::chrono::seconds(2));
}

TEST(Win32SerialTest, TheEngineUploadsAFontOverTheComPort) {
    const std::vector<std::uint8_t> font = kivo::test::Pattern(5000);
    const std::string file = kivo::test::WriteTempFile("kivo-win32-font.fnt", font);
    kivo::CFWUploadCtrl ctrl;
    ctrl.SetAnswerMask(kivo::test::WorldAnswerMask());
    kivo::UploadRequest request;
    request.pszPortName = kivo::test::WorldSetting("KIVO_TEST_COM");
    request.nBaudCode = 10;
    request.pszFilePath = file;
    request.nKind = kivo::kKindFont;
    ASSERT_EQ(ctrl.Upload(request), kivo::kUploadOk);
    EXPECT_EQ(kivo::test::StoredPayload(kivo::kKindFont), font);
}

}  // namespace
