/*
 * Builds umockdev records as text and loads them into one test bed, so that tests see made-up USB
 * printers under /sys and /dev. The methods that add devices each put together "P:", "N:", "E:"
 * and "A:" lines and pass them to AddRecord, which hands them to umockdev and keeps the message of
 * a failure. On success they return the record's path with "/sys" in front, the form that Remove
 * takes. The device node's path, by contrast, is the key for StreamFd and BackingPath.
 */
#include "tests/usb/usb_testbed.h"

#include <umockdev.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace kivo::test {
namespace {

struct GObjectUnref {
    void operator()(UMockdevTestbed* p) const { g_object_unref(p); }
};
struct GFree {
    void operator()(gchar* p) const { g_free(p); }
};
using OwnedGChars = std::unique_ptr<gchar, GFree>;

// An attribute's value as umockdev-record writes it: backslashes and line
// breaks escaped.
std::string Escaped(const std::string& value) {
    std::string out;
    for (char c : value) {
        // Working character by character means an added backslash is not escaped again.
        if (c == '\\') {
            out += "\\\\";
        } else if (c == '\n') {
            out += "\\n";
        } else {
            out += c;
        }
    }
    return out;
}

constexpr std::string_view kBusPath = "/devices/pci0000:00/0000:00:14.0/usb1/";

// The usblp driver's nodes are char 180:N; hiddev starts at 180:96.
std::string MajorMinor(const std::string& child) {
    std::size_t i = child.size();
    // The cast matters: isdigit is undefined for a negative char.
    while (i > 0 && std::isdigit(static_cast<unsigned char>(child[i - 1])) != 0) {
        --i;
    }
    // The trailing digits are the minor: "lp12" gives 180:12, "hiddev0" gives 180:96, and a name
    // without digits counts as 0.
    int minor = i < child.size() ? std::stoi(child.substr(i)) : 0;
    if (child.rfind("hiddev", 0) == 0) {
        minor += 96;
    }
    return "180:" + std::to_string(minor);
}

std::string Hex(const std::string& bytes) {
    std::string out;
    // Two digits and the terminating NUL.
    char two[3];
    // Iterating as unsigned char keeps bytes from 0x80 up from being sign-extended, which would
    // print more than two digits. "-" becomes "2D".
    for (unsigned char c : bytes) {
        std::snprintf(two, sizeof two, "%02X", static_cast<unsigned>(c));
        out += two;
    }
    return out;
}

// A usbmisc device record in umockdev-record's format.
std::string ChildRecord(const std::string& path, const std::string& name, NodeKind node,
                        const std::string& contents) {
    const std::string majmin = MajorMinor(name);
    const std::string devname = "usb/" + name;
    std::string r = "P: " + path + "\n";
    if (node == NodeKind::Stream) {
        r += "N: " + devname + "\n";
    } else if (node == NodeKind::File) {
        r += "N: " + devname + "=" + Hex(contents) + "\n";
    }
    r += "E: SUBSYSTEM=usbmisc\n";
    if (node != NodeKind::None) {
        r += "E: DEVNAME=/dev/" + devname + "\n";
    }
    // substr(4) drops "180:" and leaves the minor. The empty line written after the dev attribute
    // ends the record, so another can follow.
    r += "E: MAJOR=180\nE: MINOR=" + majmin.substr(4) + "\n";
    r += "A: dev=" + majmin + "\n\n";
    return r;
}

}  // namespace

struct UsbTestbed::Impl {
    std::unique_ptr<UMockdevTestbed, GObjectUnref> testbed{umockdev_testbed_new()};
};

UsbTestbed::UsbTestbed() : impl_(std::make_unique<Impl>()) {}

// Defined here because unique_ptr needs the complete Impl to destroy it.
UsbTestbed::~UsbTestbed() = default;

bool UsbTestbed::Active() const {
    return impl_->testbed != nullptr && umockdev_in_mock_environment() != 0;
}

std::string UsbTestbed::Add(const MockUsbDevice& device) {
    const std::string device_path = std::string(kBusPath) + device.port;
    // Configuration 1, interface 0: port "1-1" gives ".../usb1/1-1/1-1:1.0", in line with the
    // bInterfaceNumber written below.
    const std::string interface_path = device_path + "/" + device.port + ":1.0";

    std::string record = "P: " + device_path + "\n";
    record += "E: SUBSYSTEM=usb\nE: DEVTYPE=usb_device\nE: DRIVER=usb\n";
    if (!device.vendor.empty()) {
        record += "A: idVendor=" + Escaped(device.vendor) + "\n";
    }
    if (!device.product.empty()) {
        record += "A: idProduct=" + Escaped(device.product) + "\n";
    }
    // Unlike vendor and product, an empty serial still writes the attribute, with an empty value;
    // only nullopt leaves it out.
    if (device.serial) {
        record += "A: serial=" + Escaped(*device.serial) + "\n";
    }
    record += "A: bDeviceClass=00\nA: bNumInterfaces= 1\n\n";

    record += "P: " + interface_path + "\n";
    record += "E: SUBSYSTEM=usb\nE: DEVTYPE=usb_interface\n";
    if (!device.interface_class.empty()) {
        record += "A: bInterfaceClass=" + Escaped(device.interface_class) + "\n";
    }
    record += "A: bInterfaceNumber=00\n\n";

    if (!device.child.empty()) {
        record += ChildRecord(interface_path + "/usbmisc/" + device.child, device.child,
                              device.node, device.node_contents);
    }

    if (!AddRecord(record)) {
        return {};
    }
    return "/sys" + device_path;
}

bool UsbTestbed::AddRecord(const std::string& record) {
    GError* error = nullptr;
    if (umockdev_testbed_add_from_string(impl_->testbed.get(), record.c_str(), &error) == 0) {
        // The message is copied into error_ before g_clear_error frees it. A later success does
        // not reset error_, so it is meaningful only right after a failure.
        error_ = error != nullptr ? error->message : "umockdev refused the device";
        g_clear_error(&error);
        return false;
    }
    return true;
}

std::string UsbTestbed::AddOrphanLp(const std::string& name) {
    const std::string path = "/devices/virtual/usbmisc/" + name;
    const std::string record = ChildRecord(path, name, NodeKind::Stream, {});
    if (!AddRecord(record)) {
        return {};
    }
    return "/sys" + path;
}

std::string UsbTestbed::AddLinePrinter(int number) {
    const std::string name = "lp" + std::to_string(number);
    // Not built with ChildRecord, which would place the node under /dev/usb with major 180.
    const std::string path = "/devices/platform/parport_pc.888/parport" + std::to_string(number) + "/" + name;
    const std::string record = "P: " + path + "\nN: " + name + "\nE: SUBSYSTEM=printer\nE: DEVNAME=/dev/" + name +
                               "\nE: MAJOR=6\nE: MINOR=" + std::to_string(number) + "\nA: dev=6:" +
                               std::to_string(number) + "\n\n";
    if (!AddRecord(record)) {
        return {};
    }
    return "/sys" + path;
}

void UsbTestbed::Remove(const std::string& syspath) {
    umockdev_testbed_remove_device(impl_->testbed.get(), syspath.c_str());
}

int UsbTestbed::StreamFd(const std::string& devnode) const {
    return umockdev_testbed_get_dev_fd(impl_->testbed.get(), devnode.c_str());
}

std::string UsbTestbed::RootDir() const {
    // The returned string belongs to the caller; the wrapper frees it once the copy is made.
    OwnedGChars root(umockdev_testbed_get_root_dir(impl_->testbed.get()));
    return root.get();
}

std::string UsbTestbed::BackingPath(const std::string& devnode) const {
    OwnedGChars root(umockdev_testbed_get_root_dir(impl_->testbed.get()));
    // devnode must be absolute, since its leading slash is the separator.
    return std::string(root.get()) + devnode;
}

std::string ChildAsanOptions() {
    const char* asan = std::getenv("ASAN_OPTIONS");
    std::string options = asan != nullptr ? asan : "";
    // Options are separated by colons: "detect_leaks=0" becomes
    // "ASAN_OPTIONS=detect_leaks=0:verify_asan_link_order=0". With none set, no stray colon is
    // written.
    if (!options.empty()) {
        options += ':';
    }
    return "ASAN_OPTIONS=" + options + "verify_asan_link_order=0";
}

}  // namespace kivo::test
