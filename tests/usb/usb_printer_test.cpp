// USB printer enumeration and opening on the real backend, with the USB
// devices emulated by umockdev (the program runs under umockdev-wrapper).
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "platform/api.h"
#include "platform/backend.h"
#include "platform/posix/posix_backend.h"
#include "platform/posix/usb_printers.h"
#include "platform/scoped_handle.h"
#include "platform/setupapi.h"
#include "tests/support/fd_count.h"
#include "tests/usb/usb_testbed.h"

namespace kivo {
namespace {

using test::MockUsbDevice;
using test::NodeKind;
using test::UsbTestbed;
using win::BOOL;
using win::DWORD;
using win::HANDLE;
using win::HDEVINFO;

// Expected from the SetupAPI calls when a record is null or its size field is wrong.
constexpr DWORD kErrorInvalidUserBuffer = 1784;
// The value a detail record's size field must hold: 5, for the 4-byte field itself and the first
// character of the path, however long the whole record is.
constexpr DWORD kDetailFixedSize = sizeof(win::SP_DEVICE_INTERFACE_DETAIL_DATA_A);

// The interface path of the device that Add({}) plugs in. It is made of the vendor and product,
// the serial number and the printer interface class, parted by '#'.
const char* const kPrinterPath =
    "\\\\?\\usb#vid_0525&pid_a700#SERIAL#{28d78fad-5a12-11d1-ae5b-0000f803a8c2}";

// The lambda takes an unsigned char because toupper is undefined for negative values, which a
// plain char may hold.
std::string Upper(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return text;
}

// Reads exactly n bytes from fd, waiting at most timeout_ms for each piece.
std::string ReadFromFd(int fd, std::size_t n, int timeout_ms = 5000) {
    std::string out;
    while (out.size() < n) {
        pollfd p{fd, POLLIN, 0};
        // On a timeout or a failed poll the bytes read so far are returned. Callers compare the
        // whole string, so a short read shows up as a mismatch instead of a hanging test.
        if (::poll(&p, 1, timeout_ms) <= 0) {
            break;
        }
        char buffer[256];
        // The limit keeps bytes after the n-th in the descriptor for a later read.
        const ssize_t got = ::read(fd, buffer, std::min(sizeof buffer, n - out.size()));
        // A signal cut the call short before it read anything; the loop waits again.
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            break;
        }
        out.append(buffer, static_cast<std::size_t>(got));
    }
    return out;
}

// Reads the file itself and not through the backend, so a test can check what a write left behind.
// A file that cannot be opened gives an empty string.
std::string ReadBackingFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The SetupAPI entry points as the engine finds them: loaded at run time
// from "SETUPAPI.DLL".
class SetupApi {
public:
    // Needs an installed backend. If the library does not load, the four pointers stay null and
    // Loaded() reports it.
    SetupApi() : module_(win::LoadLibraryA(win::kSetupApiLibrary)) {
        if (module_ == nullptr) {
            return;
        }
        get_class_devs = reinterpret_cast<win::PFN_SetupDiGetClassDevsA>(
            win::GetProcAddress(module_, "SetupDiGetClassDevsA"));
        enum_interfaces = reinterpret_cast<win::PFN_SetupDiEnumDeviceInterfaces>(
            win::GetProcAddress(module_, "SetupDiEnumDeviceInterfaces"));
        get_detail = reinterpret_cast<win::PFN_SetupDiGetDeviceInterfaceDetailA>(
            win::GetProcAddress(module_, "SetupDiGetDeviceInterfaceDetailA"));
        destroy = reinterpret_cast<win::PFN_SetupDiDestroyDeviceInfoList>(
            win::GetProcAddress(module_, "SetupDiDestroyDeviceInfoList"));
    }
    ~SetupApi() {
        if (module_ != nullptr) {
            win::FreeLibrary(module_);
        }
    }
    // A copy would free the same module a second time.
    SetupApi(const SetupApi&) = delete;
    SetupApi& operator=(const SetupApi&) = delete;

    // One missing entry point is enough for false; SetUp checks this before a test calls through
    // the pointers.
    bool Loaded() const {
        return get_class_devs != nullptr && enum_interfaces != nullptr && get_detail != nullptr &&
               destroy != nullptr;
    }

    win::PFN_SetupDiGetClassDevsA get_class_devs = nullptr;
    win::PFN_SetupDiEnumDeviceInterfaces enum_interfaces = nullptr;
    win::PFN_SetupDiGetDeviceInterfaceDetailA get_detail = nullptr;
    win::PFN_SetupDiDestroyDeviceInfoList destroy = nullptr;

private:
    win::HMODULE module_;
};

// A device information set, destroyed at the end of the scope.
class DeviceSet {
public:
    // Takes over the set but holds the SetupApi by reference, so that object has to outlive this
    // one.
    DeviceSet(const SetupApi& api, HDEVINFO set) : api_(api), set_(set) {}
    ~DeviceSet() {
        if (Valid()) {
            api_.destroy(set_);
        }
    }
    DeviceSet(const DeviceSet&) = delete;
    DeviceSet& operator=(const DeviceSet&) = delete;

    // INVALID_HANDLE_VALUE is what a failed get_class_devs returns and what Release leaves behind;
    // null is ruled out as well. For both the destructor does nothing.
    bool Valid() const { return set_ != win::INVALID_HANDLE_VALUE && set_ != nullptr; }
    HDEVINFO Get() const { return set_; }
    // Gives the set to the caller, who must now destroy it; the destructor then finds an invalid
    // handle and does not destroy it again.
    HDEVINFO Release() { return std::exchange(set_, win::INVALID_HANDLE_VALUE); }

private:
    const SetupApi& api_;
    HDEVINFO set_;
};

// The calls refuse a record whose cbSize is not the size of the structure, so each record starts
// here, with its other fields zero.
win::SP_DEVICE_INTERFACE_DATA InterfaceRecord() {
    win::SP_DEVICE_INTERFACE_DATA data{};
    data.cbSize = sizeof data;
    return data;
}

// A detail record of `size` bytes, with its size field set to `cb_size`.
std::vector<unsigned char> DetailBuffer(DWORD size, DWORD cb_size = kDetailFixedSize) {
    // Holds at least the 4 bytes of the size field, so that the copy below fits for any size, also
    // 0. The filler 0xCC lets a test see whether a byte was written.
    std::vector<unsigned char> buffer(std::max<DWORD>(size, sizeof(DWORD)), 0xCC);
    std::memcpy(buffer.data(), &cb_size, sizeof cb_size);
    return buffer;
}

// The pointer leads into the vector's own memory and is good as long as the vector lives and is
// not resized.
win::SP_DEVICE_INTERFACE_DETAIL_DATA_A* AsDetail(std::vector<unsigned char>& buffer) {
    return reinterpret_cast<win::SP_DEVICE_INTERFACE_DETAIL_DATA_A*>(buffer.data());
}

// The path begins right after the 4-byte size field and is read up to its NUL, so the buffer must
// have been filled by a successful get_detail.
std::string PathIn(const std::vector<unsigned char>& buffer) {
    return std::string(reinterpret_cast<const char*>(buffer.data()) + sizeof(DWORD));
}

// Each test plugs devices into its own test bed and looks at them from two sides: directly through
// EnumerateUsbPrinters, and through SetupAPI and CreateFileA as the engine does. TearDown checks
// that no handle is left over.
class UsbPrinterTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(testbed_.Active())
            << "the USB tests must run under umockdev-wrapper (libumockdev-preload)";
        ASSERT_TRUE(api_.Loaded());
    }

    // Runs after the test body's locals are gone but before the fixture's members are destroyed,
    // so one handle must remain at this point.
    void TearDown() override {
        // The library handle of api_ is the only one left open here.
        EXPECT_EQ(backend_.OpenHandleCount(), 1u) << "a handle was left open";
    }

    std::string Add(const MockUsbDevice& device) {
        std::string syspath = testbed_.Add(device);
        // EXPECT and not ASSERT, which returns without a value and so does not compile in a
        // function that returns a string.
        EXPECT_FALSE(syspath.empty()) << testbed_.Error();
        return syspath;
    }

    // The caller owns the set and has to destroy it, mostly by way of DeviceSet.
    HDEVINFO PrinterSet(DWORD flags = win::DIGCF_PRESENT | win::DIGCF_DEVICEINTERFACE) {
        return api_.get_class_devs(&win::GUID_DEVINTERFACE_USBPRINT, nullptr, nullptr, flags);
    }

    // The interface paths of the printers, as the engine finds them.
    std::vector<std::string> InterfacePaths() {
        // Walks the set by index until the call refuses one, and asks twice for each record: first
        // for the size, then for the path.
        std::vector<std::string> paths;
        DeviceSet set(api_, PrinterSet());
        EXPECT_TRUE(set.Valid());
        if (!set.Valid()) {
            return paths;
        }
        for (DWORD index = 0;; ++index) {
            win::SP_DEVICE_INTERFACE_DATA data = InterfaceRecord();
            if (api_.enum_interfaces(set.Get(), nullptr, &win::GUID_DEVINTERFACE_USBPRINT, index,
                                     &data) == win::FALSE) {
                // The end of the set must be told by this error; another one would mean that the
                // walk broke off early.
                EXPECT_EQ(win::GetLastError(), win::ERROR_NO_MORE_ITEMS);
                break;
            }
            DWORD required = 0;
            // Without a buffer the call has to fail, yet it fills in the size that the second call
            // needs.
            EXPECT_EQ(api_.get_detail(set.Get(), &data, nullptr, 0, &required, nullptr),
                      win::FALSE);
            std::vector<unsigned char> buffer = DetailBuffer(required);
            EXPECT_EQ(api_.get_detail(set.Get(), &data, AsDetail(buffer), required, nullptr,
                                      nullptr),
                      win::TRUE);
            paths.push_back(PathIn(buffer));
        }
        return paths;
    }

    // Share 0 by default: while such a handle is open, a second Open of the same device fails.
    HANDLE Open(const std::string& path, DWORD share = 0) {
        return win::CreateFileA(path.c_str(), win::GENERIC_READ | win::GENERIC_WRITE, share,
                                nullptr, win::OPEN_EXISTING, 0, nullptr);
    }

    // The order of the members matters. api_ loads its library through the backend that installed_
    // puts in place, so it is built last, and it is destroyed first, while that backend still
    // stands.
    UsbTestbed testbed_;
    win::posix::PosixBackend backend_;
    win::ScopedBackend installed_{backend_};
    SetupApi api_;
};

// The direct way, without SetupAPI: the defaults of MockUsbDevice must come out as numbers,
// strings and the finished interface path.
TEST_F(UsbPrinterTest, EnumerationFindsThePrinterClassDevice) {
    Add({});
    const std::vector<win::posix::UsbPrinter> printers = win::posix::EnumerateUsbPrinters();
    ASSERT_EQ(printers.size(), 1u);
    EXPECT_EQ(printers[0].vendor_id, 0x0525);
    EXPECT_EQ(printers[0].product_id, 0xa700);
    EXPECT_EQ(printers[0].serial, "SERIAL");
    EXPECT_EQ(printers[0].devnode, "/dev/usb/lp0");
    EXPECT_EQ(printers[0].interface_path, kPrinterPath);
}

// The engine's calls in their order: get the set, enumerate, ask for the size, fetch the path,
// destroy the set.
TEST_F(UsbPrinterTest, SetupApiSequenceNamesThePrinter) {
    Add({});
    DeviceSet set(api_, PrinterSet());
    ASSERT_TRUE(set.Valid());

    win::SP_DEVICE_INTERFACE_DATA data = InterfaceRecord();
    ASSERT_EQ(api_.enum_interfaces(set.Get(), nullptr, &win::GUID_DEVINTERFACE_USBPRINT, 0, &data),
              win::TRUE);
    EXPECT_TRUE(data.InterfaceClassGuid == win::GUID_DEVINTERFACE_USBPRINT);
    EXPECT_EQ(data.Flags, 1u);
    // Reserved ties the record to its member of the set; the first one has 0.
    // TooSmallDetailBufferReportsTheNeededSize sets it to 7 and is refused.
    EXPECT_EQ(data.Reserved, 0u);

    win::SP_DEVICE_INTERFACE_DATA next = InterfaceRecord();
    // With one printer plugged in, index 1 is already past the end.
    EXPECT_EQ(api_.enum_interfaces(set.Get(), nullptr, &win::GUID_DEVINTERFACE_USBPRINT, 1, &next),
              win::FALSE);
    EXPECT_EQ(win::GetLastError(), win::ERROR_NO_MORE_ITEMS);

    DWORD required = 0;
    EXPECT_EQ(api_.get_detail(set.Get(), &data, nullptr, 0, &required, nullptr), win::FALSE);
    EXPECT_EQ(win::GetLastError(), win::ERROR_INSUFFICIENT_BUFFER);
    // The size field, the path and its NUL: 4 + 71 + 1 = 76 bytes. This is the size of the whole
    // record, unlike the 5 in its size field.
    EXPECT_EQ(required, 4 + std::strlen(kPrinterPath) + 1);

    std::vector<unsigned char> buffer = DetailBuffer(required);
    DWORD required_again = 0;
    ASSERT_EQ(api_.get_detail(set.Get(), &data, AsDetail(buffer), required, &required_again,
                              nullptr),
              win::TRUE);
    EXPECT_EQ(PathIn(buffer), kPrinterPath);
    // The size is reported on success too, not just when the buffer is missing.
    EXPECT_EQ(required_again, required);

    // Released first, as the result of destroy is tested here and the DeviceSet must not destroy
    // the set again.
    EXPECT_EQ(api_.destroy(set.Release()), win::TRUE);
}

TEST_F(UsbPrinterTest, InterfacePathOpensTheDeviceNode) {
    Add({});
    const std::string path = kPrinterPath;
    {
        // Each block closes its handle before the next begins; without that, the exclusive open
        // would make the following ones fail.
        win::ScopedHandle h(Open(path));
        ASSERT_TRUE(h.IsValid()) << win::GetLastError();
        // Opened without sharing: nobody else gets in meanwhile.
        EXPECT_EQ(Open(path), win::INVALID_HANDLE_VALUE);
        EXPECT_EQ(win::GetLastError(), win::ERROR_SHARING_VIOLATION);
    }
    {
        // The path may carry this ending behind the interface path and still names the same
        // device.
        win::ScopedHandle h(Open(path + "\\USB0/4"));
        EXPECT_TRUE(h.IsValid()) << win::GetLastError();
    }
    {
        // Windows compares these paths without regard to case.
        win::ScopedHandle h(Open(Upper(path)));
        EXPECT_TRUE(h.IsValid()) << win::GetLastError();
    }
    {
        win::ScopedHandle h(Open(Upper(path) + "\\usb0/4"));
        EXPECT_TRUE(h.IsValid()) << win::GetLastError();
    }
}

// Three near misses: another product number, another ending, and a path cut off. None may fall
// back to the printer that is plugged in.
TEST_F(UsbPrinterTest, PathOfNoPresentDeviceIsNotFound) {
    Add({});
    const std::string other =
        "\\\\?\\usb#vid_0525&pid_a701#SERIAL#{28d78fad-5a12-11d1-ae5b-0000f803a8c2}";
    EXPECT_EQ(Open(other), win::INVALID_HANDLE_VALUE);
    EXPECT_EQ(win::GetLastError(), win::ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(Open(std::string(kPrinterPath) + "\\USB0/5"), win::INVALID_HANDLE_VALUE);
    EXPECT_EQ(win::GetLastError(), win::ERROR_FILE_NOT_FOUND);
    // The first 30 characters end in "#SERI", in the middle of the serial number: a mere beginning
    // of a path is no match.
    EXPECT_EQ(Open(std::string(kPrinterPath).substr(0, 30)), win::INVALID_HANDLE_VALUE);
    EXPECT_EQ(win::GetLastError(), win::ERROR_FILE_NOT_FOUND);
}

// The node is a character device (180:0) whose other end the test holds:
// what the program writes arrives there, and what the test writes there the
// program reads.
TEST_F(UsbPrinterTest, BytesTravelThroughTheOpenedNode) {
    Add({});
    // The test's end of the node. It plays the printer: it reads what the program writes and
    // answers it.
    const int device = testbed_.StreamFd("/dev/usb/lp0");
    ASSERT_GE(device, 0);

    win::ScopedHandle h(Open(std::string(kPrinterPath) + "\\USB0/4"));
    ASSERT_TRUE(h.IsValid()) << win::GetLastError();

    // The length is given because the frame holds a NUL, at which a plain C string would end.
    // Control characters, line ends and 0xFF have to arrive unchanged.
    const std::string frame("\x1b\x01@EJL\r\n\x00\xff\x7f^ end", 16);
    DWORD written = 0;
    const BOOL wrote = win::WriteFile(h.Get(), frame.data(), static_cast<DWORD>(frame.size()),
                                      &written, nullptr);
    if (wrote == win::FALSE && win::GetLastError() == win::ERROR_CALL_NOT_IMPLEMENTED) {
        GTEST_SKIP() << "device I/O of the POSIX backend is not there yet";
    }
    ASSERT_EQ(wrote, win::TRUE) << win::GetLastError();
    EXPECT_EQ(written, frame.size());
    // Asks for as many bytes as were sent and waits up to 5 seconds for each piece.
    EXPECT_EQ(ReadFromFd(device, frame.size()), frame);

    // Nine bytes with a NUL near the end: a reader that took the reply for a C string would lose
    // the last two.
    const std::string reply("\x06status\x00\x0a", 9);
    ASSERT_EQ(::write(device, reply.data(), reply.size()), static_cast<ssize_t>(reply.size()));
    std::string got(reply.size(), '\0');
    DWORD read = 0;
    ASSERT_EQ(win::ReadFile(h.Get(), got.data(), static_cast<DWORD>(got.size()), &read, nullptr),
              win::TRUE)
        << win::GetLastError();
    // Cut to the count that was read, so a short read fails the comparison instead of being hidden
    // by zero bytes.
    got.resize(read);
    EXPECT_EQ(got, reply);
}

// A node backed by a plain file keeps what was written to it.
TEST_F(UsbPrinterTest, WrittenBytesReachTheNodeAndReadBack) {
    MockUsbDevice device;
    device.node = NodeKind::File;
    // 12 characters, longer than the 10 bytes of the frame, so the file has something for the
    // write to replace.
    device.node_contents = "old contents";
    Add(device);

    const std::string frame("\x1b\x01@EJL\r\n\x00\xff", 10);
    {
        win::ScopedHandle h(Open(kPrinterPath));
        ASSERT_TRUE(h.IsValid()) << win::GetLastError();
        DWORD written = 0;
        ASSERT_EQ(win::WriteFile(h.Get(), frame.data(), static_cast<DWORD>(frame.size()), &written,
                                 nullptr),
                  win::TRUE)
            << win::GetLastError();
        EXPECT_EQ(written, frame.size());
    }
    // Just the first 10 bytes are compared: if opening does not cut the file, the old text's last
    // two characters still follow the frame.
    EXPECT_EQ(ReadBackingFile(testbed_.BackingPath("/dev/usb/lp0")).substr(0, frame.size()),
              frame);
    {
        // A new handle reads from the start of the file, while the one that wrote would stand
        // behind the frame. It also shows that the other spelling of the path leads to the same
        // node.
        win::ScopedHandle h(Open(Upper(kPrinterPath) + "\\USB0/4"));
        ASSERT_TRUE(h.IsValid()) << win::GetLastError();
        std::string got(frame.size(), '\0');
        DWORD read = 0;
        ASSERT_EQ(
            win::ReadFile(h.Get(), got.data(), static_cast<DWORD>(got.size()), &read, nullptr),
            win::TRUE)
            << win::GetLastError();
        EXPECT_EQ(read, frame.size());
        EXPECT_EQ(got, frame);
    }
}

// The vendor does not matter to the enumeration; the class of the interface does.
TEST_F(UsbPrinterTest, OtherVendorsAreListedButNotOtherInterfaceClasses) {
    Add({});
    Add({.port = "1-2", .vendor = "04b8", .product = "0005", .serial = "L4ZY001234",
         .child = "lp1"});
    // A keyboard (HID class) with its hiddev node, and, made up, an HID
    // interface with an lp node: neither is a printer interface.
    Add({.port = "1-3", .vendor = "046d", .product = "c52b", .serial = "K1",
         .interface_class = "03", .child = "hiddev0"});
    // The node's name looks like a printer's, but class 03 keeps the device out: the name alone
    // must not decide.
    Add({.port = "1-4", .vendor = "046d", .product = "c52c", .serial = "K2",
         .interface_class = "03", .child = "lp2"});

    const std::vector<win::posix::UsbPrinter> printers = win::posix::EnumerateUsbPrinters();
    // Four devices are plugged in, and the two with a printer interface remain.
    ASSERT_EQ(printers.size(), 2u);
    EXPECT_EQ(printers[1].vendor_id, 0x04b8);
    EXPECT_EQ(printers[1].product_id, 0x0005);
    EXPECT_EQ(printers[1].devnode, "/dev/usb/lp1");

    // SetupAPI has to show the same two printers in the same order as the direct enumeration.
    EXPECT_EQ(InterfacePaths(),
              (std::vector<std::string>{
                  kPrinterPath,
                  "\\\\?\\usb#vid_04b8&pid_0005#L4ZY001234#{28d78fad-5a12-11d1-ae5b-0000f803a8c2}"}));

    // The lp node of the HID interface is no printer to open.
    EXPECT_EQ(Open("\\\\?\\usb#vid_046d&pid_c52c#K2#{28d78fad-5a12-11d1-ae5b-0000f803a8c2}"),
              win::INVALID_HANDLE_VALUE);
    // Leaving the device out of the list is not enough: a path put together by hand must not open
    // it either.
    EXPECT_EQ(win::GetLastError(), win::ERROR_FILE_NOT_FOUND);
}

TEST_F(UsbPrinterTest, VendorAndProductAreLowerCaseHexWhateverSysfsShows) {
    Add({.vendor = "04B8", .product = "0A0F", .serial = "AbC-12"});
    const std::string path =
        "\\\\?\\usb#vid_04b8&pid_0a0f#AbC-12#{28d78fad-5a12-11d1-ae5b-0000f803a8c2}";
    // "04B8" becomes "04b8" and "0A0F" becomes "0a0f", while the serial number "AbC-12" keeps its
    // case.
    EXPECT_EQ(InterfacePaths(), std::vector<std::string>{path});

    // Matching ignores case over the whole path, so "ABC-12" still finds the device with the
    // serial number "AbC-12".
    win::ScopedHandle upper(Open(Upper(path)));
    EXPECT_TRUE(upper.IsValid()) << win::GetLastError();
}

TEST_F(UsbPrinterTest, PrintersComeOutInDeviceNodeOrder) {
    // Added in another order than their nodes count.
    Add({.port = "1-1", .vendor = "04b8", .product = "0001", .serial = "C", .child = "lp10"});
    // With lp10 and lp2 the order tells how names are compared: as plain text lp10 would come
    // before lp2, by number it comes after.
    Add({.port = "1-2", .vendor = "04b8", .product = "0002", .serial = "A", .child = "lp2"});
    Add({.port = "2-1", .vendor = "0525", .product = "a700", .serial = "B", .child = "lp0"});

    std::vector<std::string> nodes;
    for (const auto& p : win::posix::EnumerateUsbPrinters()) {
        nodes.push_back(p.devnode);
    }
    EXPECT_EQ(nodes, (std::vector<std::string>{"/dev/usb/lp0", "/dev/usb/lp2", "/dev/usb/lp10"}));

    // The serial numbers B, A, C run neither with the order of adding nor with the alphabet, so
    // just the node can explain this order.
    const std::vector<std::string> first = InterfacePaths();
    ASSERT_EQ(first.size(), 3u);
    EXPECT_NE(first[0].find("vid_0525&pid_a700#B#"), std::string::npos);
    EXPECT_NE(first[1].find("vid_04b8&pid_0002#A#"), std::string::npos);
    EXPECT_NE(first[2].find("vid_04b8&pid_0001#C#"), std::string::npos);
    // An index has to mean the same printer from one enumeration to the next, as the engine picks
    // devices by index.
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(InterfacePaths(), first);
    }
}

TEST_F(UsbPrinterTest, DevicesLackingAttributesAreLeftOut) {
    // Each of these devices lacks one thing the enumeration needs and must be skipped without
    // spoiling the rest; the last one lacks just a serial number and stays.
    Add({.port = "1-1", .vendor = "", .child = "lp0"});                         // no idVendor
    Add({.port = "1-2", .product = "", .child = "lp1"});                        // no idProduct
    Add({.port = "1-3", .interface_class = "", .child = "lp2"});                // no class
    Add({.port = "1-4", .vendor = "zz01", .child = "lp3"});                     // not hex
    Add({.port = "1-5", .child = "lp4", .node = NodeKind::None});               // no node
    ASSERT_FALSE(testbed_.AddOrphanLp("lp5").empty()) << testbed_.Error();     // no USB parent
    Add({.port = "1-6", .vendor = "04b8", .product = "0007", .serial = std::nullopt,
         .child = "lp6"});                                                      // no serial

    const std::vector<win::posix::UsbPrinter> printers = win::posix::EnumerateUsbPrinters();
    // Of the seven devices lp6 remains.
    ASSERT_EQ(printers.size(), 1u);
    // Without a serial number the interface's name stands in for it.
    EXPECT_EQ(printers[0].interface_path,
              "\\\\?\\usb#vid_04b8&pid_0007#1-6:1.0#{28d78fad-5a12-11d1-ae5b-0000f803a8c2}");
    EXPECT_EQ(InterfacePaths(), std::vector<std::string>{printers[0].interface_path});
    win::ScopedHandle h(Open(printers[0].interface_path));
    EXPECT_TRUE(h.IsValid()) << win::GetLastError();
}

TEST_F(UsbPrinterTest, SerialCharactersThatWouldSplitThePathAreReplaced) {
    // '#' parts the fields of the path and a backslash begins its ending. Both become '_', and so
    // does the space: "A#B\C D" gives "A_B_C_D".
    Add({.serial = "A#B\\C D"});
    EXPECT_EQ(InterfacePaths(),
              std::vector<std::string>{
                  "\\\\?\\usb#vid_0525&pid_a700#A_B_C_D#{28d78fad-5a12-11d1-ae5b-0000f803a8c2}"});
}

// Both devices have the same vendor, product and serial number. The first keeps the usual path,
// and the second gets its interface's name, "1-2:1.0", in place of the serial number.
TEST_F(UsbPrinterTest, TwinsWithOneSerialNumberGetPathsOfTheirOwn) {
    Add({.port = "1-1", .child = "lp0"});
    Add({.port = "1-2", .child = "lp1"});
    const std::vector<std::string> paths = InterfacePaths();
    ASSERT_EQ(paths,
              (std::vector<std::string>{
                  kPrinterPath,
                  "\\\\?\\usb#vid_0525&pid_a700#1-2:1.0#{28d78fad-5a12-11d1-ae5b-0000f803a8c2}"}));
    // Each opens its own node: both at once, each without sharing.
    win::ScopedHandle first(Open(paths[0]));
    // If both paths led to one node, this open would fail with a sharing violation while first is
    // held.
    win::ScopedHandle second(Open(paths[1]));
    EXPECT_TRUE(first.IsValid()) << win::GetLastError();
    EXPECT_TRUE(second.IsValid()) << win::GetLastError();
}

TEST_F(UsbPrinterTest, TooSmallDetailBufferReportsTheNeededSize) {
    Add({});
    DeviceSet set(api_, PrinterSet());
    ASSERT_TRUE(set.Valid());
    win::SP_DEVICE_INTERFACE_DATA data = InterfaceRecord();
    ASSERT_EQ(api_.enum_interfaces(set.Get(), nullptr, &win::GUID_DEVINTERFACE_USBPRINT, 0, &data),
              win::TRUE);
    // 4 + 71 + 1 = 76 bytes, as in SetupApiSequenceNamesThePrinter.
    const DWORD needed = static_cast<DWORD>(4 + std::strlen(kPrinterPath) + 1);

    // One byte short, 75 in place of 76: the closest case that must still be refused.
    std::vector<unsigned char> small = DetailBuffer(needed - 1);
    DWORD required = 0;
    EXPECT_EQ(api_.get_detail(set.Get(), &data, AsDetail(small), needed - 1, &required, nullptr),
              win::FALSE);
    EXPECT_EQ(win::GetLastError(), win::ERROR_INSUFFICIENT_BUFFER);
    // The refusal names the full size, so the caller can try again with a buffer that fits.
    EXPECT_EQ(required, needed);
    EXPECT_EQ(small.back(), 0xCC) << "nothing written past the record";

    // The size field must be the fixed part's size (5), not the record's size.
    std::vector<unsigned char> wrong = DetailBuffer(needed, 8);
    EXPECT_EQ(api_.get_detail(set.Get(), &data, AsDetail(wrong), needed, nullptr, nullptr),
              win::FALSE);
    // The buffer was large enough, so the 8 in the size field is the reason for this refusal.
    EXPECT_EQ(win::GetLastError(), kErrorInvalidUserBuffer);

    win::SP_DEVICE_INTERFACE_DATA bad = data;
    // A copy with a wrong cbSize, so that data stays good for the calls further down.
    bad.cbSize = 32;
    std::vector<unsigned char> buffer = DetailBuffer(needed);
    EXPECT_EQ(api_.get_detail(set.Get(), &bad, AsDetail(buffer), needed, nullptr, nullptr),
              win::FALSE);
    EXPECT_EQ(win::GetLastError(), kErrorInvalidUserBuffer);
    // Enumeration checks the size field of the record it is to fill, before anything else can make
    // the call succeed: index 0 exists.
    EXPECT_EQ(api_.enum_interfaces(set.Get(), nullptr, &win::GUID_DEVINTERFACE_USBPRINT, 0, &bad),
              win::FALSE);
    EXPECT_EQ(win::GetLastError(), kErrorInvalidUserBuffer);
    EXPECT_EQ(api_.enum_interfaces(set.Get(), nullptr, &win::GUID_DEVINTERFACE_USBPRINT, 0, nullptr),
              win::FALSE);
    EXPECT_EQ(win::GetLastError(), kErrorInvalidUserBuffer);

    // A record that names no member of the set.
    win::SP_DEVICE_INTERFACE_DATA stray = data;
    // The size field is right here, so this fails as a wrong parameter and not as a wrong buffer.
    stray.Reserved = 7;
    EXPECT_EQ(api_.get_detail(set.Get(), &stray, AsDetail(buffer), needed, nullptr, nullptr),
              win::FALSE);
    EXPECT_EQ(win::GetLastError(), win::ERROR_INVALID_PARAMETER);

    // Exactly the needed size is enough.
    EXPECT_EQ(api_.get_detail(set.Get(), &data, AsDetail(buffer), needed, nullptr, nullptr),
              win::TRUE);
    // The buffer has been through two refused calls, and its size field must still hold 5 for this
    // one to succeed.
    EXPECT_EQ(PathIn(buffer), kPrinterPath);
}

TEST_F(UsbPrinterTest, DestroyedSetIsRefused) {
    Add({});
    // A bare handle and no DeviceSet: the test goes on using it after destroying it.
    const HDEVINFO set = PrinterSet();
    ASSERT_NE(set, win::INVALID_HANDLE_VALUE);
    EXPECT_EQ(api_.destroy(set), win::TRUE);

    win::SP_DEVICE_INTERFACE_DATA data = InterfaceRecord();
    // data is well formed and a printer is plugged in, so the dead handle is the one thing left to
    // complain about.
    EXPECT_EQ(api_.enum_interfaces(set, nullptr, &win::GUID_DEVINTERFACE_USBPRINT, 0, &data),
              win::FALSE);
    EXPECT_EQ(win::GetLastError(), win::ERROR_INVALID_HANDLE);
    DWORD required = 0;
    EXPECT_EQ(api_.get_detail(set, &data, nullptr, 0, &required, nullptr), win::FALSE);
    EXPECT_EQ(win::GetLastError(), win::ERROR_INVALID_HANDLE);
    // A second destroy must fail cleanly, without touching another open handle.
    EXPECT_EQ(api_.destroy(set), win::FALSE);
    EXPECT_EQ(win::GetLastError(), win::ERROR_INVALID_HANDLE);
    EXPECT_EQ(api_.destroy(win::INVALID_HANDLE_VALUE), win::FALSE);
    EXPECT_EQ(win::GetLastError(), win::ERROR_INVALID_HANDLE);

    // A set is no file handle, and a file handle is no set.
    DeviceSet other(api_, PrinterSet());
    ASSERT_TRUE(other.Valid());
    // The refused close leaves the set open; other still destroys it at the end of the test, and
    // TearDown would count it if it were lost.
    EXPECT_EQ(win::CloseHandle(other.Get()), win::FALSE);
    EXPECT_EQ(win::GetLastError(), win::ERROR_INVALID_HANDLE);
    win::ScopedHandle file(Open(kPrinterPath));
    ASSERT_TRUE(file.IsValid());
    // Likewise the file handle outlives the refused destroy and is closed by its ScopedHandle.
    EXPECT_EQ(api_.destroy(file.Get()), win::FALSE);
    EXPECT_EQ(win::GetLastError(), win::ERROR_INVALID_HANDLE);
}

TEST_F(UsbPrinterTest, OtherClassesGiveAnEmptySetAndNoClassIsAnError) {
    Add({});
    // An interface class other than the printers', for which the emulated machine has no device.
    const win::GUID hid = {0x4D1E55B2, 0xF16F, 0x11CF, {0x88, 0xCB, 0x00, 0x11, 0x11, 0x00, 0x00, 0x30}};
    {
        DeviceSet set(api_, api_.get_class_devs(&hid, nullptr, nullptr,
                                                win::DIGCF_PRESENT | win::DIGCF_DEVICEINTERFACE));
        // No matching device is no error: the set is valid and the first index already ends the
        // enumeration.
        ASSERT_TRUE(set.Valid());
        win::SP_DEVICE_INTERFACE_DATA data = InterfaceRecord();
        EXPECT_EQ(api_.enum_interfaces(set.Get(), nullptr, &hid, 0, &data), win::FALSE);
        EXPECT_EQ(win::GetLastError(), win::ERROR_NO_MORE_ITEMS);
    }
    {
        // The printer interface class taken as a setup class has no devices.
        DeviceSet set(api_, PrinterSet(win::DIGCF_PRESENT));
        ASSERT_TRUE(set.Valid());
        win::SP_DEVICE_INTERFACE_DATA data = InterfaceRecord();
        EXPECT_EQ(api_.enum_interfaces(set.Get(), nullptr, &win::GUID_DEVINTERFACE_USBPRINT, 0,
                                       &data),
                  win::FALSE);
        EXPECT_EQ(win::GetLastError(), win::ERROR_NO_MORE_ITEMS);
    }
    {
        // Printer interfaces asked for with another class's identifier.
        DeviceSet set(api_, PrinterSet());
        ASSERT_TRUE(set.Valid());
        win::SP_DEVICE_INTERFACE_DATA data = InterfaceRecord();
        // The set does hold a printer, but the class given to the enumeration has to match too.
        EXPECT_EQ(api_.enum_interfaces(set.Get(), nullptr, &hid, 0, &data), win::FALSE);
        EXPECT_EQ(win::GetLastError(), win::ERROR_NO_MORE_ITEMS);
    }
    // Without a class there is nothing to look for, so this returns no set at all and none needs
    // destroying.
    EXPECT_EQ(api_.get_class_devs(nullptr, nullptr, nullptr,
                                  win::DIGCF_PRESENT | win::DIGCF_DEVICEINTERFACE),
              win::INVALID_HANDLE_VALUE);
    EXPECT_EQ(win::GetLastError(), win::ERROR_INVALID_PARAMETER);
}

TEST_F(UsbPrinterTest, NoPrintersGiveAnEmptySet) {
    // A device is plugged in, though none with a printer interface; this differs from an empty
    // machine.
    Add({.interface_class = "03", .child = "hiddev0"});
    EXPECT_TRUE(win::posix::EnumerateUsbPrinters().empty());
    // InterfacePaths also expects a valid set, so "no printers" has to come from the enumeration's
    // end and not from a failed call.
    EXPECT_TRUE(InterfacePaths().empty());
}

TEST_F(UsbPrinterTest, SetIsASnapshotAndAnUnpluggedPrinterDoesNotOpen) {
    const std::string syspath = Add({});
    DeviceSet set(api_, PrinterSet());
    ASSERT_TRUE(set.Valid());
    // Unplugged after the set was taken: the live enumeration loses the printer at once, while the
    // set keeps its record and path.
    testbed_.Remove(syspath);
    EXPECT_TRUE(win::posix::EnumerateUsbPrinters().empty());

    win::SP_DEVICE_INTERFACE_DATA data = InterfaceRecord();
    ASSERT_EQ(api_.enum_interfaces(set.Get(), nullptr, &win::GUID_DEVINTERFACE_USBPRINT, 0, &data),
              win::TRUE);
    DWORD required = 0;
    // The result is not checked here; a size that was not filled in makes the next call fail.
    api_.get_detail(set.Get(), &data, nullptr, 0, &required, nullptr);
    std::vector<unsigned char> buffer = DetailBuffer(required);
    ASSERT_EQ(api_.get_detail(set.Get(), &data, AsDetail(buffer), required, nullptr, nullptr),
              win::TRUE);
    EXPECT_EQ(PathIn(buffer), kPrinterPath);

    // Opening looks at the devices present now and not at the set, which is still open at this
    // point.
    EXPECT_EQ(Open(PathIn(buffer)), win::INVALID_HANDLE_VALUE);
    EXPECT_EQ(win::GetLastError(), win::ERROR_FILE_NOT_FOUND);
}

TEST_F(UsbPrinterTest, NoHandleOrDescriptorIsLeft) {
    Add({});
    Add({.port = "1-2", .vendor = "04b8", .product = "0005", .serial = "X", .child = "lp1"});
    // One round first: libraries may open what they keep for the process.
    EXPECT_EQ(InterfacePaths().size(), 2u);
    // The starting point for both counts, taken after the first round so that lasting handles and
    // descriptors are already in it.
    const std::size_t handles = backend_.OpenHandleCount();
    const std::size_t descriptors = test::OpenDescriptorCount();

    for (int i = 0; i < 20; ++i) {
        const std::vector<std::string> paths = InterfacePaths();
        ASSERT_EQ(paths.size(), 2u);
        for (const std::string& path : paths) {
            // Opened and closed within the loop body, once for each printer, so a descriptor lost
            // on any round would add up over the 20.
            win::ScopedHandle h(Open(path + "\\USB0/4"));
            ASSERT_TRUE(h.IsValid()) << win::GetLastError();
        }
        // Sets left behind by an engine that stopped early are still counted.
        DeviceSet set(api_, PrinterSet());
        ASSERT_TRUE(set.Valid());
        // The one more is the set just made; the file handles and the set inside InterfacePaths
        // must be gone by now.
        EXPECT_EQ(backend_.OpenHandleCount(), handles + 1);
    }
    // The last round's set went with its scope, so both counts must be back exactly where they
    // started.
    EXPECT_EQ(backend_.OpenHandleCount(), handles);
    EXPECT_EQ(test::OpenDescriptorCount(), descriptors);
}

}  // namespace
}  // namespace kivo
