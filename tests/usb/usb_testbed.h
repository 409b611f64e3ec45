// A umockdev test bed with USB devices in it, for tests of the USB printer
// enumeration. The test program must run under umockdev-wrapper (the preload
// library redirects /sys and /dev into the test bed).
//
// This header does not include glib or umockdev: glib's TRUE and FALSE
// macros would clash with the platform's constants in the tests.
#pragma once

#include <memory>
#include <optional>
#include <string>

namespace kivo::test {

// How the device node of a device is emulated.
enum class NodeKind {
    None,    // no /dev node
    Stream,  // a character device backed by a pseudo-terminal: what the program
             // writes can be read on the test's side and the other way round
    File,    // a character device (as stat() shows it) backed by a plain file
};

// One USB device with one interface and, below it, one usbmisc device.
struct MockUsbDevice {
    std::string port = "1-1";      // the USB device's name: bus and port path
    std::string vendor = "0525";   // idVendor as sysfs shows it; empty: no such attribute
    std::string product = "a700";  // idProduct; empty: no such attribute
    std::optional<std::string> serial = "SERIAL";  // nullopt: no such attribute
    std::string interface_class = "07";            // empty: no such attribute
    std::string child = "lp0";                     // the usbmisc device; empty: none
    NodeKind node = NodeKind::Stream;
    std::string node_contents = "-";  // the file's first contents (NodeKind::File)
};

class UsbTestbed {
public:
    UsbTestbed();
    ~UsbTestbed();
    UsbTestbed(const UsbTestbed&) = delete;
    UsbTestbed& operator=(const UsbTestbed&) = delete;

    // True when the preload library redirects this process into the test bed.
    bool Active() const;

    // Adds the device, its interface and its usbmisc child. Returns the sysfs
    // path of the USB device, or empty (and Error() says why).
    std::string Add(const MockUsbDevice& device);
    // Adds devices written in umockdev-record's format ("P: ...", "E: ...",
    // "A: ...", "L: ...", "N: ..." lines, devices apart by an empty line).
    // False (and Error() says why) when umockdev refuses them.
    bool AddRecord(const std::string& record);
    // Adds a usbmisc "lpN" device with no USB device above it.
    std::string AddOrphanLp(const std::string& name);
    // Adds a parallel port's printer device of the lp driver (char 6:N,
    // /dev/lpN), its node backed by a pseudo-terminal.
    std::string AddLinePrinter(int number);
    // Removes a device and everything below it.
    void Remove(const std::string& syspath);

    // The test's end of a NodeKind::Stream node ("/dev/usb/lp0"), or -1.
    // Owned by the test bed.
    int StreamFd(const std::string& devnode) const;
    // Where the node's backing file is on the real file system.
    std::string BackingPath(const std::string& devnode) const;

    // The test bed's folder on the real file system (its sys/ and dev/).
    std::string RootDir() const;

    const std::string& Error() const { return error_; }

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
    std::string error_;
};

// ASAN_OPTIONS=... for a program the test starts inside the test bed: it runs
// with the preload library ahead of any sanitizer run-time, as the test
// program does (sanitizer_options.cpp), so the run-time must not insist on
// coming first. Whatever options the test run set are kept.
std::string ChildAsanOptions();

}  // namespace kivo::test
