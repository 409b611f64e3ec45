// A build without a backend of its own: every device the engine asks for is
// refused as missing, so an upload fails to open its link and nothing hangs
// or crashes.
#include <gtest/gtest.h>

#include <string>

#include "engine/fw_upload_ctrl.h"
#include "platform/api.h"
#include "platform/unavailable_backend.h"

namespace kivo {
namespace {

TEST(UnavailableBackendTest, IsWhatRunsWhenNothingIsInstalled) {
    // The pointer form of dynamic_cast gives nullptr on a wrong type instead of throwing, so
    // another backend shows up as a plain test failure. No ScopedBackend may be active here.
    EXPECT_NE(dynamic_cast<win::UnavailableBackend*>(&win::CurrentBackend()), nullptr);
}

TEST(UnavailableBackendTest, RefusesFilesDevicesLibrariesAndSockets) {
    win::UnavailableBackend backend;
    win::ScopedBackend scope(backend);
    EXPECT_EQ(win::CreateFileA("COM1", win::GENERIC_READ | win::GENERIC_WRITE, 0, nullptr,
                               win::OPEN_EXISTING, 0, nullptr),
              win::INVALID_HANDLE_VALUE);
    EXPECT_EQ(win::GetLastError(), win::ERROR_CALL_NOT_IMPLEMENTED);
    // Clears the code left by CreateFileA, so that the next check proves LoadLibraryA set the
    // error itself.
    win::SetLastError(win::ERROR_SUCCESS);
    EXPECT_EQ(win::LoadLibraryA("SETUPAPI.DLL"), nullptr);
    EXPECT_EQ(win::GetLastError(), win::ERROR_CALL_NOT_IMPLEMENTED);
    EXPECT_NE(win::WSAStartup(win::MAKEWORD(1, 1)), 0);
    EXPECT_EQ(backend.socket(win::AF_INET, win::SOCK_STREAM, 0), win::INVALID_SOCKET);
}

TEST(UnavailableBackendTest, KeepsTheGeneratorsFixedSequence) {
    win::UnavailableBackend backend;
    // These are the first values of the Windows C runtime's rand() with its default seed. The
    // order matters, so the backend must be new.
    EXPECT_EQ(backend.rand(), 41);
    EXPECT_EQ(backend.rand(), 18467);
    EXPECT_EQ(backend.rand(), 6334);
}

TEST(UnavailableBackendTest, EveryLinkFailsToOpen) {
    win::UnavailableBackend backend;
    win::ScopedBackend scope(backend);
    // One name for each link; the address matches none of the three prefixes and so goes to the
    // network.
    for (const char* port : {"COM3", "LPT1", "USB", "192.168.0.50"}) {
        CFWUploadCtrl ctrl;
        UploadRequest request;
        request.pszPortName = port;
        request.nBaudCode = 10;
        // The file need not exist, because the link is opened before the file is read.
        request.pszFilePath = "fw.bin";
        request.nKind = kKindFw1;
        EXPECT_EQ(ctrl.Upload(request), kUploadOpenFailed) << port;
    }
}

}  // namespace
}  // namespace kivo
