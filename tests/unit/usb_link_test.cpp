// Finding and opening the USB printer through SetupAPI, against the fake
// platform: the load and release rules, the enumeration order, the path
// prefix rule, and the two exclusive opens.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "engine/fw_upload_ctrl.h"
#include "platform/api.h"
#include "tests/fake/fake_backend.h"

namespace kivo {
namespace {

using test::FakeBackend;
using test::FakeUsbInterface;

// K123 and K9 share vendor 0525 and product a700 and differ in the letters of the fixed part:
// kUpper writes USB#VID where kOurs writes usb#vid. That difference alone decides the prefix tests
// below.
const std::string kOurs = "\\\\?\\usb#vid_0525&pid_a700#K123#{28d78fad-5a12-11d1-ae5b-0000f803a8c2}";
const std::string kOther = "\\\\?\\usb#vid_04b8&pid_0005#E77#{28d78fad-5a12-11d1-ae5b-0000f803a8c2}";
const std::string kUpper = "\\\\?\\USB#VID_0525&PID_A700#K9#{28d78fad-5a12-11d1-ae5b-0000f803a8c2}";
const std::string kSuffix = "\\USB0/4";

// A device the search can open, and its upload open with the suffix.
void AddDevice(FakeBackend& fake, const std::string& path) {
    // One device needs three entries: the list entry that enumeration hands out, then a port for
    // each of the two names that OpenUsb passes to CreateFileA. The failure cases set open_error
    // on just one of those ports to tell the two opens apart.
    fake.usb_interfaces.push_back({path});
    fake.AddPort(path);
    fake.AddPort(path + kSuffix);
}

// Collects the name of each CreateFileA call in call order, failed opens included. A refused
// printer therefore still shows up here, as the held-printer case below expects.
std::vector<std::string> Opened(const FakeBackend& fake) {
    std::vector<std::string> names;
    for (const auto& c : fake.CallsOf("CreateFileA")) {
        names.push_back(c.name);
    }
    return names;
}

class UsbLinkTest : public ::testing::Test {
protected:
    // The order of these three members matters. The backend is installed before the controller is
    // built, and since members are destroyed in reverse, the controller goes first, while the fake
    // is still in place.
    FakeBackend fake;
    win::ScopedBackend installed{fake};
    CFWUploadCtrl ctrl;

    // The kivo:: prefix is needed: inside the class the plain name finds this one-argument member
    // and hides the two-argument function outside.
    void AddDevice(const std::string& path) { kivo::AddDevice(fake, path); }
    std::vector<std::string> Opened() const { return kivo::Opened(fake); }
};

TEST_F(UsbLinkTest, LoadResolvesTheFourEntryPointsInOrder) {
    EXPECT_EQ(ctrl.LoadSetupApi(), 1);
    EXPECT_NE(ctrl.m_hSetupApi, nullptr);
    EXPECT_EQ(fake.CallsOf("LoadLibraryA").at(0).name, "SETUPAPI.DLL");
    std::vector<std::string> names;
    for (const auto& c : fake.CallsOf("GetProcAddress")) {
        names.push_back(c.name);
    }
    // Comparing whole vectors pins the order as well as the set, so resolving one more entry point
    // or swapping two fails here.
    EXPECT_EQ(names, (std::vector<std::string>{"SetupDiEnumDeviceInterfaces",
                                               "SetupDiDestroyDeviceInfoList",
                                               "SetupDiGetClassDevsA",
                                               "SetupDiGetDeviceInterfaceDetailA"}));
    // Loaded already: nothing is loaded or resolved again.
    fake.ClearCalls();
    EXPECT_EQ(ctrl.LoadSetupApi(), 1);
    EXPECT_TRUE(fake.calls().empty());
    EXPECT_EQ(ctrl.FreeSetupApi(), 1);
    EXPECT_EQ(ctrl.m_hSetupApi, nullptr);
    EXPECT_EQ(fake.loaded_libraries(), 0u);
    EXPECT_EQ(ctrl.FreeSetupApi(), 1);  // nothing held: still 1
}

TEST_F(UsbLinkTest, MissingLibraryOrEntryPoint) {
    // One controller serves both halves. The first failure leaves no library handle behind, so the
    // second load starts from nothing.
    fake.setupapi_present = false;
    EXPECT_EQ(ctrl.LoadSetupApi(), 0);
    EXPECT_EQ(ctrl.m_hSetupApi, nullptr);

    fake.setupapi_present = true;
    fake.setupapi_missing_entry = "SetupDiGetClassDevsA";
    EXPECT_EQ(ctrl.LoadSetupApi(), 0);
    EXPECT_NE(ctrl.m_hSetupApi, nullptr);  // stays held until released
    EXPECT_EQ(fake.loaded_libraries(), 1u);
    // A load that returned 0 can still hold the library, so the caller has to release it after a
    // failure too; the count goes from 1 to 0 only here.
    ctrl.FreeSetupApi();
    EXPECT_EQ(fake.loaded_libraries(), 0u);
}

TEST_F(UsbLinkTest, FindsOurPrinterAndOpensItTwiceTheSecondTimeWithSuffixAndOverlapped) {
    AddDevice(kOurs);
    ASSERT_EQ(ctrl.LoadSetupApi(), 1);
    win::HANDLE h = win::INVALID_HANDLE_VALUE;
    ASSERT_EQ(ctrl.OpenUsb(&h), 0);
    // The plain name is the search's trial open and the suffixed name is the open whose handle is
    // returned.
    EXPECT_EQ(Opened(), (std::vector<std::string>{kOurs, kOurs + kSuffix}));
    const auto opens = fake.CallsOf("CreateFileA");
    // The recorded values are access, share mode, disposition and flags. Share mode 0 makes both
    // opens exclusive; only the second adds the overlapped flag.
    EXPECT_EQ(opens[0].args, (std::vector<std::uint64_t>{win::GENERIC_READ | win::GENERIC_WRITE, 0,
                                                         win::OPEN_EXISTING, 0}));
    EXPECT_EQ(opens[1].args, (std::vector<std::uint64_t>{win::GENERIC_READ | win::GENERIC_WRITE, 0,
                                                         win::OPEN_EXISTING,
                                                         win::FILE_FLAG_OVERLAPPED}));
    const auto classDevs = fake.CallsOf("SetupDiGetClassDevsA").at(0);
    // The last value is SetupAPI's flag word: 0x12 is 0x10 for device interfaces plus 0x02 for
    // devices present now.
    EXPECT_EQ(classDevs.args, (std::vector<std::uint64_t>{1, 0, 0, 0x12}));
    const auto detail = fake.CallsOf("SetupDiGetDeviceInterfaceDetailA");
    ASSERT_EQ(detail.size(), 2u);
    EXPECT_EQ(detail[0].args[0], 0u);  // the size query has no record
    // The second call passes the size the record needs: 4 bytes for its size field, the path, and
    // one closing zero. For kOurs, with 69 characters, that is 4 + 69 + 1 = 74.
    EXPECT_EQ(detail[1].args[1], 4 + kOurs.size() + 1);
    EXPECT_EQ(detail[1].args[2], 5u);  // the record's fixed part
    // 28 is the 32-bit size of the interface data record: a 4-byte size, a 16-byte GUID, and two
    // more 4-byte fields.
    EXPECT_EQ(fake.CallsOf("SetupDiEnumDeviceInterfaces").at(0).args[3], 28u);

    // The timeouts are read from the suffixed port because they belong to the upload's handle.
    // With a write multiplier of 0, a write may take 100000 ms whatever its length.
    const win::COMMTIMEOUTS& t = fake.Port(kOurs + kSuffix).timeouts;
    EXPECT_EQ(t.ReadIntervalTimeout, 10u);
    EXPECT_EQ(t.ReadTotalTimeoutConstant, 100u);
    EXPECT_EQ(t.WriteTotalTimeoutMultiplier, 0u);
    EXPECT_EQ(t.WriteTotalTimeoutConstant, 100000u);
    EXPECT_EQ(fake.CallsOf("CreateEventA").size(), 2u);
    // Only the upload's handle is open; the set was destroyed.
    EXPECT_EQ(fake.open_device_sets(), 0u);
    EXPECT_EQ(fake.open_handles(), 1u + 2u + 1u);  // device, two events, the library
    win::CloseHandle(h);
}

TEST_F(UsbLinkTest, PrefixRuleOnCurrentSystemsPassesOverOtherDevices) {
    AddDevice(kOther);
    AddDevice(kUpper);
    AddDevice(kOurs);
    ASSERT_EQ(ctrl.LoadSetupApi(), 1);
    win::HANDLE h = win::INVALID_HANDLE_VALUE;
    ASSERT_EQ(ctrl.OpenUsb(&h), 0);
    // The two devices listed earlier are turned down by their path alone. Neither shows up among
    // the opens, so the comparison comes before the trial open.
    EXPECT_EQ(Opened(), (std::vector<std::string>{kOurs, kOurs + kSuffix}));
    std::vector<std::uint64_t> indices;
    for (const auto& c : fake.CallsOf("SetupDiEnumDeviceInterfaces")) {
        indices.push_back(c.args[2]);
    }
    // Index 2 is kOurs, and no index 3 is asked for: the search stops at the first printer it
    // accepts.
    EXPECT_EQ(indices, (std::vector<std::uint64_t>{0, 1, 2}));
    win::CloseHandle(h);
}

TEST_F(UsbLinkTest, ASerialNumberTakesOnlyThePrinterWhosePathCarriesIt) {
    // Its serial is written k124 while the case asks for K124. The fixed part is in the small
    // letters the prefix rule wants, so only the serial's letters differ.
    const std::string second = "\\\\?\\usb#vid_0525&pid_a700#k124#{28d78fad-5a12-11d1-ae5b-0000f803a8c2}";
    AddDevice(kOurs);
    AddDevice(second);
    AddDevice(kUpper);
    ASSERT_EQ(ctrl.LoadSetupApi(), 1);
    const struct {
        const char* serial;
        std::string opened;  // empty: none
    } cases[] = {
        {"K124", second},  // the path's small letters are the same number
        {"K9", ""},   // the family's rule comes first: that path is written otherwise
        {"K12", ""},  // a number is whole, never a part of one
        {"", kOurs},  // plain USB: the first one found
    };
    // The rows share one backend and one controller. The calls are cleared before each row, and a
    // handle that was opened is closed after it, so that the next row finds the device free.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.serial);
        fake.ClearCalls();
        ctrl.m_strUsbSerial = c.serial;
        win::HANDLE h = win::INVALID_HANDLE_VALUE;
        EXPECT_EQ(ctrl.OpenUsb(&h), c.opened.empty() ? -1 : 0);
        // A row without a match expects no opens at all, not even a trial open. K12 is the start
        // of both K123 and K124 and still takes neither.
        const std::vector<std::string> want =
            c.opened.empty() ? std::vector<std::string>() : std::vector<std::string>({c.opened, c.opened + kSuffix});
        EXPECT_EQ(Opened(), want);
        if (h != win::INVALID_HANDLE_VALUE) win::CloseHandle(h);
    }
}

TEST_F(UsbLinkTest, OldSystemsTakeTheFirstPrinterThatOpens) {
    fake.version_platform = win::VER_PLATFORM_WIN32_WINDOWS;
    AddDevice(kOther);
    AddDevice(kOurs);
    fake.Port(kOther).open_error = win::ERROR_SHARING_VIOLATION;  // held by another program
    // Placed in front by hand because AddDevice appends. The list is then kUpper, kOther, kOurs,
    // and taking kUpper shows that the prefix rule is not applied on this platform.
    fake.usb_interfaces.insert(fake.usb_interfaces.begin(), FakeUsbInterface{kUpper});
    fake.AddPort(kUpper);
    fake.AddPort(kUpper + kSuffix);
    ASSERT_EQ(ctrl.LoadSetupApi(), 1);
    win::HANDLE h = win::INVALID_HANDLE_VALUE;
    ASSERT_EQ(ctrl.OpenUsb(&h), 0);
    EXPECT_EQ(Opened(), (std::vector<std::string>{kUpper, kUpper + kSuffix}));
    win::CloseHandle(h);
}

// Each row gets its own backend and controller, so a fault set by one row can't reach the next.
// The opened list says how far the search got before it gave up.
TEST(UsbLinkFailureTest, NoUsablePrinterGivesMinusOneAndReleasesEverything) {
    const struct {
        const char* name;
        std::function<void(FakeBackend&)> arrange;
        std::vector<std::string> opened;
    } cases[] = {
        {"no device", [](FakeBackend&) {}, {}},
        {"only another vendor", [](FakeBackend& f) { AddDevice(f, kOther); }, {}},
        {"our printer held by another program",
         [](FakeBackend& f) {
             AddDevice(f, kOurs);
             // The trial open itself is refused, so the suffixed name is not tried.
             f.Port(kOurs).open_error = win::ERROR_SHARING_VIOLATION;
         },
         {kOurs}},
        {"opens for the search but not for the upload",
         [](FakeBackend& f) {
             AddDevice(f, kOurs);
             // Here the trial open succeeds and the second one fails, which makes this the row
             // where a handle from the search could be left behind.
             f.Port(kOurs + kSuffix).open_error = win::ERROR_ACCESS_DENIED;
         },
         {kOurs, kOurs + kSuffix}},
        {"class set cannot be made",
         [](FakeBackend& f) {
             AddDevice(f, kOurs);
             f.class_devs_fail = true;
         },
         {}},
        {"detail query fails",
         [](FakeBackend& f) {
             AddDevice(f, kOurs);
             // Without the detail record there is no path to compare or open, so the opened list
             // stays empty.
             f.usb_interfaces[0].detail_fails = true;
         },
         {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeBackend fake;
        win::ScopedBackend scope(fake);
        c.arrange(fake);
        CFWUploadCtrl ctrl;
        ASSERT_EQ(ctrl.LoadSetupApi(), 1);
        win::HANDLE h = win::INVALID_HANDLE_VALUE;
        EXPECT_EQ(ctrl.OpenUsb(&h), -1);
        // The caller's slot must still hold the invalid value after a failure, since callers
        // compare against it to decide whether to close.
        EXPECT_EQ(h, win::INVALID_HANDLE_VALUE);
        EXPECT_EQ(Opened(fake), c.opened);
        EXPECT_EQ(fake.CallsOf("SetupDiGetClassDevsA").size(), 1u);
        if (fake.class_devs_fail) {
            // Without a set no index is tried.
            EXPECT_TRUE(fake.CallsOf("SetupDiEnumDeviceInterfaces").empty());
        }
        EXPECT_EQ(fake.open_device_sets(), 0u);
        // The library counts as an open handle, so the zero below can hold only after this
        // release.
        ctrl.FreeSetupApi();
        EXPECT_EQ(fake.open_handles(), 0u);
    }
}

TEST_F(UsbLinkTest, SkipsFailingIndicesAndEndsWithNoMoreItems) {
    // This entry fails at enumeration, before its path is known, so it gets no ports. A failing
    // index must not end the search: kOurs sits at index 1.
    fake.usb_interfaces.push_back({kOther, /*enum_fails=*/true});
    AddDevice(kOurs);
    ASSERT_EQ(ctrl.LoadSetupApi(), 1);
    win::HANDLE h = win::INVALID_HANDLE_VALUE;
    ASSERT_EQ(ctrl.OpenUsb(&h), 0);
    EXPECT_EQ(Opened().at(0), kOurs);
    win::CloseHandle(h);
}

TEST_F(UsbLinkTest, PathTooLongForTheBufferWithItsSuffixIsPassedOver) {
    const std::string head = "\\\\?\\usb#vid_0525&pid_a700#";
    // The suffix has 7 characters, so 248 + 7 = 255, or 256 bytes with the closing zero. One more
    // character in the path no longer fits. The head is 26 long, so 222 letters fill it up.
    const std::string fits = head + std::string(248 - head.size(), 'A');   // 248 characters
    const std::string too_long = head + std::string(249 - head.size(), 'B');
    // The long path is listed first, so it would be the one chosen if it weren't passed over.
    AddDevice(too_long);
    AddDevice(fits);
    ASSERT_EQ(ctrl.LoadSetupApi(), 1);
    win::HANDLE h = win::INVALID_HANDLE_VALUE;
    ASSERT_EQ(ctrl.OpenUsb(&h), 0);
    EXPECT_EQ(Opened(), (std::vector<std::string>{fits, fits + kSuffix}));
    EXPECT_EQ(Opened()[1].size(), 255u);
    win::CloseHandle(h);
}

TEST_F(UsbLinkTest, AHandleLeftInTheSlotIsClosedBeforeTheUploadOpen) {
    AddDevice(kOurs);
    fake.AddPort("LPT1");
    win::HANDLE stale = win::CreateFileA("LPT1", win::GENERIC_READ, 0, nullptr, win::OPEN_EXISTING,
                                         0, nullptr);
    ASSERT_NE(stale, win::INVALID_HANDLE_VALUE);
    ASSERT_EQ(ctrl.LoadSetupApi(), 1);
    // OpenUsb takes over whatever the slot holds and closes it, so a caller must pass either the
    // invalid value or a handle it is ready to give up.
    win::HANDLE h = stale;
    ASSERT_EQ(ctrl.OpenUsb(&h), 0);
    EXPECT_NE(h, stale);
    EXPECT_EQ(fake.CallsOf("CloseHandle").at(1).name, "LPT1");  // after the search's own close
    win::CloseHandle(h);
}

}  // namespace
}  // namespace kivo
