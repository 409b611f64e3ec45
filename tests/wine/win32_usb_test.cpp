// The Windows backend's device enumeration on the system's SETUPAPI.DLL: a
// USB printer interface recorded as the device manager records one, whose
// path wine leads to the printer simulator's line.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "engine/fw_upload_ctrl.h"
#include "platform/api.h"
#include "platform/scoped_handle.h"
#include "platform/setupapi.h"
#include "protocol/probe.h"
#include "tests/wine/usb_interface_registry.h"
#include "tests/wine/win32_world.h"

namespace {

using namespace win;

constexpr char kInstance[] = "USB\\VID_0525&PID_A700\\KIVO0001";
constexpr char kPath[] = "\\\\?\\usb#vid_0525&pid_a700#kivo0001#{28d78fad-5a12-11d1-ae5b-0000f803a8c2}";
constexpr DWORD ERROR_INVALID_USER_BUFFER = 1784;
constexpr DWORD ERROR_INVALID_NAME = 123;
constexpr DWORD ERROR_TIMEOUT_WINE = 1460;  // ERROR_TIMEOUT, which wine's time-out gives

class Win32UsbTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string error;
        ASSERT_EQ(kivo::test::RegisterUsbPrinterInterface(kInstance, &error), kPath) << error;
        module_ = LoadLibraryA(kSetupApiLibrary);
        ASSERT_NE(module_, nullptr);
        get_class_devs_ = reinterpret_cast<PFN_SetupDiGetClassDevsA>(
            GetProcAddress(module_, "SetupDiGetClassDevsA"));
        enum_interfaces_ = reinterpret_cast<PFN_SetupDiEnumDeviceInterfaces>(
            GetProcAddress(module_, "SetupDiEnumDeviceInterfaces"));
        get_detail_ = reinterpret_cast<PFN_SetupDiGetDeviceInterfaceDetailA>(
            GetProcAddress(module_, "SetupDiGetDeviceInterfaceDetailA"));
        destroy_ = reinterpret_cast<PFN_SetupDiDestroyDeviceInfoList>(
            GetProcAddress(module_, "SetupDiDestroyDeviceInfoList"));
        ASSERT_TRUE(get_class_devs_ && enum_interfaces_ && get_detail_ && destroy_);
    }
    void TearDown() override {
        if (module_ != nullptr) {
            FreeLibrary(module_);
        }
        kivo::test::RemoveUsbPrinter(kInstance);
    }

    // The paths of the present USB printer interfaces, asked for as the
    // engine asks: the size first, then the record.
    std::vector<std::string> PresentPaths() {
        std::vector<std::string> paths;
        HDEVINFO set = get_class_devs_(&GUID_DEVINTERFACE_USBPRINT, nullptr, nullptr,
                                       DIGCF_PRESENT | DIGCF_DEVICEINTERFACE);
        EXPECT_NE(set, INVALID_HANDLE_VALUE) << GetLastError();
        if (set == INVALID_HANDLE_VALUE) {
            return paths;
        }
        SP_DEVICE_INTERFACE_DATA data{};
        data.cbSize = sizeof data;
        DWORD index = 0;
        for (; enum_interfaces_(set, nullptr, &GUID_DEVINTERFACE_USBPRINT, index, &data); ++index) {
            EXPECT_EQ(data.InterfaceClassGuid, GUID_DEVINTERFACE_USBPRINT);
            DWORD required = 0;
            EXPECT_FALSE(get_detail_(set, &data, nullptr, 0, &required, nullptr));
            EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
            std::vector<unsigned char> storage(required);
            auto* detail = reinterpret_cast<SP_DEVICE_INTERFACE_DETAIL_DATA_A*>(storage.data());
            detail->cbSize = sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_A);
            EXPECT_TRUE(get_detail_(set, &data, detail, required, nullptr, nullptr)) << GetLastError();
            const std::string path(detail->DevicePath);
            // The size counts the size field, the path and its terminator.
            EXPECT_EQ(required, sizeof(DWORD) + path.size() + 1);
            paths.push_back(path);
        }
        EXPECT_EQ(GetLastError(), ERROR_NO_MORE_ITEMS);
        EXPECT_TRUE(destroy_(set));
        return paths;
    }

    HMODULE module_ = nullptr;
    PFN_SetupDiGetClassDevsA get_class_devs_ = nullptr;
    PFN_SetupDiEnumDeviceInterfaces enum_interfaces_ = nullptr;
    PFN_SetupDiGetDeviceInterfaceDetailA get_detail_ = nullptr;
    PFN_SetupDiDestroyDeviceInfoList destroy_ = nullptr;
};

TEST_F(Win32UsbTest, FindsThePrinterInterfaceWithOurRecords) {
    const std::vector<std::string> paths = PresentPaths();
    EXPECT_NE(std::find(paths.begin(), paths.end(), kPath), paths.end());
}

TEST_F(Win32UsbTest, RefusesRecordsOfAnotherSize) {
    HDEVINFO set = get_class_devs_(&GUID_DEVINTERFACE_USBPRINT, nullptr, nullptr,
                                   DIGCF_PRESENT | DIGCF_DEVICEINTERFACE);
    ASSERT_NE(set, INVALID_HANDLE_VALUE);
    SP_DEVICE_INTERFACE_DATA data{};
    data.cbSize = 32;  // the system's own record on 64-bit Windows, not ours
    EXPECT_FALSE(enum_interfaces_(set, nullptr, &GUID_DEVINTERFACE_USBPRINT, 0, &data));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_USER_BUFFER);
    data.cbSize = sizeof data;
    ASSERT_TRUE(enum_interfaces_(set, nullptr, &GUID_DEVINTERFACE_USBPRINT, 0, &data));
    std::vector<unsigned char> storage(512);
    auto* detail = reinterpret_cast<SP_DEVICE_INTERFACE_DETAIL_DATA_A*>(storage.data());
    detail->cbSize = 8;  // the system's detail record's size, not ours
    EXPECT_FALSE(get_detail_(set, &data, detail, 512, nullptr, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_USER_BUFFER);
    // Too small for the path: the size it needs is still given.
    detail->cbSize = sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_A);
    DWORD required = 0;
    EXPECT_FALSE(get_detail_(set, &data, detail, 10, &required, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
    EXPECT_GT(required, 10u);
    EXPECT_TRUE(destroy_(set));
}

TEST_F(Win32UsbTest, ThePrinterAnswersTheProbeThroughOverlappedIo) {
    ScopedHandle device(CreateFileA(kPath, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                    FILE_FLAG_OVERLAPPED, nullptr));
    ASSERT_NE(device.Get(), INVALID_HANDLE_VALUE) << GetLastError();
    COMMTIMEOUTS timeouts{10, 0, 100, 0, 100000};
    SetCommTimeouts(device.Get(), &timeouts);
    ScopedHandle event(CreateEventA(nullptr, TRUE, FALSE, nullptr));
    OVERLAPPED ov{};
    ov.hEvent = event.Get();

    const auto& probe = kivo::protocol::kProbeRequest;
    DWORD written = 0;
    if (!WriteFile(device.Get(), probe.data(), static_cast<DWORD>(probe.size()), &written, &ov)) {
        ASSERT_EQ(GetLastError(), ERROR_IO_PENDING);
        ASSERT_TRUE(GetOverlappedResult(device.Get(), &ov, &written, TRUE)) << GetLastError();
    }
    EXPECT_EQ(written, probe.size());

    // The reply, as the engine reads it: when the queue has it.
    COMSTAT status{};
    DWORD errors = 0;
    for (int i = 0; i < 400 && status.cbInQue == 0; ++i) {
        Sleep(5);
        ASSERT_TRUE(ClearCommError(device.Get(), &errors, &status)) << GetLastError();
    }
    ASSERT_GT(status.cbInQue, 0u);
    std::uint8_t reply[kivo::protocol::kProbeReplyCapacity] = {};
    DWORD read = 0;
    ov = OVERLAPPED{};
    ov.hEvent = event.Get();
    if (!ReadFile(device.Get(), reply, sizeof reply, &read, &ov)) {
        ASSERT_EQ(GetLastError(), ERROR_IO_PENDING);
        ASSERT_TRUE(GetOverlappedResult(device.Get(), &ov, &read, TRUE)) << GetLastError();
    }
    EXPECT_TRUE(kivo::protocol::ReplyShowsPrinter(reply, static_cast<int>(read)));
}

// Nothing comes from a printer that was not asked: the overlapped read ends
// at its time-out with nothing. Windows completes it as done with no bytes;
// wine fails it with ERROR_TIMEOUT (1460). Both end it, with no bytes.
TEST_F(Win32UsbTest, AnOverlappedReadOfASilentDeviceEndsWithNothing) {
    ScopedHandle device(CreateFileA(kPath, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                    FILE_FLAG_OVERLAPPED, nullptr));
    ASSERT_NE(device.Get(), INVALID_HANDLE_VALUE) << GetLastError();
    COMMTIMEOUTS timeouts{10, 0, 100, 0, 100000};
    ASSERT_TRUE(SetCommTimeouts(device.Get(), &timeouts));
    ScopedHandle event(CreateEventA(nullptr, TRUE, FALSE, nullptr));
    OVERLAPPED ov{};
    ov.hEvent = event.Get();
    std::uint8_t buffer[16];
    DWORD read = 99;
    const DWORD start = GetTickCount();
    BOOL ok = ReadFile(device.Get(), buffer, sizeof buffer, &read, &ov);
    if (!ok) {
        ASSERT_EQ(GetLastError(), ERROR_IO_PENDING);
        ok = GetOverlappedResult(device.Get(), &ov, &read, TRUE);
    }
    const DWORD took = GetTickCount() - start;
    if (!ok) {
        EXPECT_EQ(GetLastError(), ERROR_TIMEOUT_WINE);
    }
    EXPECT_EQ(read, 0u);
    EXPECT_GE(took, 80u);
    EXPECT_LT(took, 2000u);
}

// A handle closed with a read still in flight: the close cancels the read
// and waits for it, so the system is done with the caller's record (and
// buffer) when the close returns. (Wine's own close already ends the read
// before it returns; Windows promises no such thing, hence the backend's.)
TEST_F(Win32UsbTest, AClosedHandleLeavesNoReadInFlight) {
    HANDLE device = CreateFileA(kPath, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                FILE_FLAG_OVERLAPPED, nullptr);
    ASSERT_NE(device, INVALID_HANDLE_VALUE) << GetLastError();
    COMMTIMEOUTS forever{0, 0, 0, 0, 0};  // a read waits for its bytes, however long
    ASSERT_TRUE(SetCommTimeouts(device, &forever));
    ScopedHandle event(CreateEventA(nullptr, TRUE, FALSE, nullptr));
    OVERLAPPED ov{};
    ov.hEvent = event.Get();
    std::uint8_t buffer[16];
    DWORD read = 0;
    ASSERT_FALSE(ReadFile(device, buffer, sizeof buffer, &read, &ov));
    ASSERT_EQ(GetLastError(), ERROR_IO_PENDING);
    constexpr ULONG_PTR kStatusPending = 0x103;
    EXPECT_EQ(ov.Internal, kStatusPending);
    EXPECT_TRUE(CloseHandle(device));
    EXPECT_NE(ov.Internal, kStatusPending);
    EXPECT_EQ(ov.InternalHigh, 0u);
}

// Windows' USB printer driver takes what follows the interface's path
// ("\USB0/4", the engine's open suffix) as a name of its own; wine has no
// such driver and refuses the name ('/' is not allowed in its names), so the
// engine finds the printer but cannot open it for the upload. This checks
// that the failure is that one, and no other.
TEST_F(Win32UsbTest, UnderWineTheEnginesOpenSuffixIsRefusedAsAName) {
    kivo::CFWUploadCtrl ctrl;
    ctrl.SetAnswerMask(kivo::test::WorldAnswerMask());
    kivo::UploadRequest request;
    request.pszPortName = "USB";
    request.pszFilePath = "unused.bin";
    request.nKind = kivo::kKindFw1;
    EXPECT_EQ(ctrl.Upload(request), kivo::kUploadOpenFailed);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_NAME);
}

}  // namespace
