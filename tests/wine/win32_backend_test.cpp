// The Windows backend on the system's own calls (wine's, in these runs):
// files and overlapped I/O, the version, time, the generator, the run-time
// loaded library and the last error, each through our platform API.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/api.h"
#include "platform/scoped_handle.h"
#include "platform/setupapi.h"
#include "platform/win32/win32_backend.h"
#include "tests/wine/win32_world.h"

namespace {

using namespace win;

TEST(Win32BackendTest, IsTheDefaultBackend) {
    EXPECT_NE(dynamic_cast<win32::Win32Backend*>(&CurrentBackend()), nullptr);
}

TEST(Win32BackendTest, ReadsWritesAndMovesInAFile) {
    const std::string path = kivo::test::WriteTempFile("kivo-win32-file.bin", kivo::test::Pattern(1000));
    HANDLE h = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE) << GetLastError();
    ScopedHandle file(h);
    DWORD high = 7;
    EXPECT_EQ(GetFileSize(h, &high), 1000u);
    EXPECT_EQ(high, 0u);

    // Moves from each origin, then a read of one byte at the place reached.
    const struct {
        LONG distance;
        DWORD method;
        DWORD position;
    } moves[] = {{100, FILE_BEGIN, 100}, {49, FILE_CURRENT, 150}, {-10, FILE_END, 990}};
    const std::vector<std::uint8_t> pattern = kivo::test::Pattern(1000);
    for (const auto& m : moves) {
        SCOPED_TRACE(m.position);
        EXPECT_EQ(SetFilePointer(h, m.distance, nullptr, m.method), m.position);
        std::uint8_t byte = 0;
        DWORD read = 0;
        ASSERT_TRUE(ReadFile(h, &byte, 1, &read, nullptr));
        EXPECT_EQ(read, 1u);
        EXPECT_EQ(byte, pattern[m.position]);
    }
    // Past the end is allowed and reads nothing; before the start is refused
    // and the position stays.
    EXPECT_EQ(SetFilePointer(h, 5000, nullptr, FILE_BEGIN), 5000u);
    std::uint8_t byte = 0;
    DWORD read = 9;
    EXPECT_TRUE(ReadFile(h, &byte, 1, &read, nullptr));
    EXPECT_EQ(read, 0u);
    EXPECT_EQ(SetFilePointer(h, -1, nullptr, FILE_BEGIN), INVALID_SET_FILE_POINTER);
    EXPECT_EQ(GetLastError(), ERROR_NEGATIVE_SEEK);
    EXPECT_EQ(SetFilePointer(h, 0, nullptr, FILE_CURRENT), 5000u);
}

TEST(Win32BackendTest, CopiesTheSystemsErrorOfAFailedOpen) {
    const std::string folder = std::filesystem::temp_directory_path().string();
    const struct {
        std::string name;
        DWORD error;
    } cases[] = {
        {folder + "\\kivo-no-such-file.bin", ERROR_FILE_NOT_FOUND},
        {folder + "\\kivo-no-such-folder\\file.bin", ERROR_PATH_NOT_FOUND},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SetLastError(ERROR_SUCCESS);
        EXPECT_EQ(CreateFileA(c.name.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr),
                  INVALID_HANDLE_VALUE);
        EXPECT_EQ(GetLastError(), c.error);
    }
}

TEST(Win32BackendTest, OverlappedReadCompletesIntoTheCallersRecord) {
    const std::vector<std::uint8_t> bytes = kivo::test::Pattern(64 * 1024);
    const std::string path = kivo::test::WriteTempFile("kivo-win32-overlapped.bin", bytes);
    HANDLE h = CreateFileA(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                           FILE_FLAG_OVERLAPPED, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE) << GetLastError();
    ScopedHandle file(h);
    ScopedHandle event(CreateEventA(nullptr, TRUE, FALSE, nullptr));
    ASSERT_NE(event.Get(), nullptr);

    OVERLAPPED ov{};
    ov.Offset = 1000;
    ov.hEvent = event.Get();
    std::vector<std::uint8_t> got(4096);
    DWORD read = 0;
    if (!ReadFile(h, got.data(), 4096, &read, &ov)) {
        ASSERT_EQ(GetLastError(), ERROR_IO_PENDING);
    }
    ASSERT_TRUE(GetOverlappedResult(h, &ov, &read, TRUE)) << GetLastError();
    EXPECT_EQ(read, 4096u);
    EXPECT_EQ(ov.InternalHigh, 4096u);  // the system wrote its result into our record
    EXPECT_EQ(std::memcmp(got.data(), bytes.data() + 1000, 4096), 0);

    // At the end of the file the read ends with ERROR_HANDLE_EOF.
    ov = OVERLAPPED{};
    ov.Offset = static_cast<DWORD>(bytes.size());
    ov.hEvent = event.Get();
    const BOOL ok = ReadFile(h, got.data(), 16, &read, &ov);
    const DWORD error = ok ? ERROR_SUCCESS : GetLastError();
    if (!ok && error == ERROR_IO_PENDING) {
        EXPECT_FALSE(GetOverlappedResult(h, &ov, &read, TRUE));
        EXPECT_EQ(GetLastError(), ERROR_HANDLE_EOF);
    } else {
        EXPECT_EQ(error, ERROR_HANDLE_EOF);
    }
}

TEST(Win32BackendTest, ReportsAnNtSystemInEitherVersionRecord) {
    OSVERSIONINFOEXA extended{};
    extended.dwOSVersionInfoSize = sizeof extended;
    ASSERT_TRUE(GetVersionExA(reinterpret_cast<OSVERSIONINFOA*>(&extended)));
    EXPECT_EQ(extended.dwPlatformId, VER_PLATFORM_WIN32_NT);
    EXPECT_GE(extended.dwMajorVersion, 5u);
    OSVERSIONINFOA basic{};
    basic.dwOSVersionInfoSize = sizeof basic;
    ASSERT_TRUE(GetVersionExA(&basic));
    EXPECT_EQ(basic.dwMajorVersion, extended.dwMajorVersion);
    OSVERSIONINFOA wrong{};
    wrong.dwOSVersionInfoSize = 100;
    EXPECT_FALSE(GetVersionExA(&wrong));
    EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
}

TEST(Win32BackendTest, TimeAndTheGenerator) {
    SYSTEMTIME now{};
    GetLocalTime(&now);
    EXPECT_GE(now.wYear, 2024);
    EXPECT_TRUE(now.wMonth >= 1 && now.wMonth <= 12);
    // The tick count moves in steps of the system's timer (about 16 ms on
    // Windows; wine refreshes its copy on a timer of its own, seen 13 ms
    // short of a 20 ms sleep here), so a sleep shows only to within a step.
    const DWORD before = GetTickCount();
    Sleep(60);
    EXPECT_GE(GetTickCount() - before, 40u);

    // The engine's fixed sequence, which is also the C run-time's own
    // (msvcrt's generator, unseeded, on this thread).
    const int expected[] = {41, 18467, 6334, 26500, 19169};
    for (int value : expected) {
        EXPECT_EQ(win::rand(), value);
        EXPECT_EQ(std::rand(), value);
    }
}

TEST(Win32BackendTest, HandsOutOurEntryPointsForTheSystemsSetupApi) {
    HMODULE module = LoadLibraryA(kSetupApiLibrary);
    ASSERT_NE(module, nullptr) << GetLastError();
    for (const char* name : {"SetupDiGetClassDevsA", "SetupDiEnumDeviceInterfaces",
                             "SetupDiGetDeviceInterfaceDetailA", "SetupDiDestroyDeviceInfoList"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(GetProcAddress(module, name), SetupApiEntryPoint(name));
        EXPECT_NE(GetProcAddress(module, name), nullptr);
    }
    EXPECT_EQ(GetProcAddress(module, "SetupDiCallClassInstaller"), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_PROC_NOT_FOUND);
    EXPECT_TRUE(FreeLibrary(module));

    EXPECT_EQ(LoadLibraryA("KIVO-NO-SUCH-LIBRARY.DLL"), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_MOD_NOT_FOUND);
}

TEST(Win32BackendTest, SendsNoMessageWithoutAWindow) {
    EXPECT_EQ(SendMessageA(nullptr, WM_USER + 2, 0, 0), 0);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

}  // namespace
