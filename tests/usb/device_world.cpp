/*
 * Builds device trees as text in umockdev's record format and adjusts the files behind a testbed.
 * Small helpers write one block for a tty, a USB device or a USB interface, and each block ends in
 * a blank line so that blocks can simply be joined. UartRecord chains the blocks of one built-in
 * serial port, and PluggedWorldRecord joins everything into a machine with serial ports, USB
 * adapters, a parallel port and two USB printers. Parent and child are tied only by their paths,
 * so a child's path must extend its parent's. The last two functions change rights on files that
 * already exist in the testbed.
 */
#include "tests/usb/device_world.h"

#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <system_error>

namespace kivo::test {
namespace {

// A ttyS node's numbers: major 4, minors from 64.
std::string UartNumbers(const std::string& name) {
    // Cuts off the four letters of ttyS, so ttyS1 becomes 4:65. A name without digits after them
    // makes stoi throw.
    return "4:" + std::to_string(64 + std::stoi(name.substr(4)));
}

std::string Driver(const std::string& name) {
    // An empty name gives no line at all, so callers can append the result without a check and get
    // a device with no driver bound.
    return name.empty() ? std::string() : "L: driver=../../../bus/any/drivers/" + name + "\n";
}

// A tty node at path, its node backed by a file.
std::string TtyRecord(const std::string& path, const std::string& name, const std::string& numbers,
                      const std::string& extra) {
    // The numbers are split at the colon, so 188:1 gives major 188 and minor 1. The extra text has
    // to be whole lines, each with its newline, because the dev attribute follows it directly.
    return "P: " + path + "\nN: " + name + "=00\nE: SUBSYSTEM=tty\nE: DEVNAME=/dev/" + name +
           "\nE: MAJOR=" + numbers.substr(0, numbers.find(':')) +
           "\nE: MINOR=" + numbers.substr(numbers.find(':') + 1) + "\n" + extra + "A: dev=" + numbers +
           "\n\n";
}

std::string UsbDevice(const std::string& path, const std::string& vendor,
                      const std::string& product, const std::string& extra) {
    return "P: " + path + "\nE: SUBSYSTEM=usb\nE: DEVTYPE=usb_device\n" + Driver("usb") +
           "A: idVendor=" + vendor + "\nA: idProduct=" + product + "\n" + extra + "\n";
}

std::string UsbInterface(const std::string& path, const std::string& interface_class,
                         const std::string& driver) {
    // The interface number is fixed at 00, which suits devices with a single interface, like those
    // below.
    return "P: " + path + "\nE: SUBSYSTEM=usb\nE: DEVTYPE=usb_interface\n" + Driver(driver) +
           "A: bInterfaceClass=" + interface_class + "\nA: bInterfaceNumber=00\n\n";
}

const std::string kBus = "/devices/pci0000:00/0000:00:14.0/usb1/";

}  // namespace

std::string UartRecord(const MockUart& uart, bool with_hardware) {
    std::string r;
    // Without the hardware block the port's path still runs through uart.hardware, but that device
    // has no record or driver of its own here.
    if (with_hardware) {
        r += "P: " + uart.hardware + "\nE: SUBSYSTEM=platform\n" + Driver(uart.driver) + "\n";
    }
    // The tty sits two levels below the hardware, as in ttyS0-ctrl/ttyS0-port/tty/ttyS0. Code
    // looking for the real driver must climb past the ctrl and port drivers on the way.
    const std::string ctrl = uart.hardware + "/" + uart.name + "-ctrl";
    const std::string port = ctrl + "/" + uart.name + "-port";
    r += "P: " + ctrl + "\nE: SUBSYSTEM=serial-base\n" + Driver("ctrl") + "\n";
    r += "P: " + port + "\nE: SUBSYSTEM=serial-base\n" + Driver("port") + "\n";
    // A type that isn't set leaves the attribute out, which is a different case from a type of 0.
    r += TtyRecord(port + "/tty/" + uart.name, uart.name, UartNumbers(uart.name),
                   uart.type ? "A: type=" + *uart.type + "\n" : std::string());
    return r;
}

std::string PluggedWorldRecord() {
    std::string r;
    r += UartRecord({"ttyS0", "/devices/pnp0/00:05", "serial", "4"});
    r += UartRecord({"ttyS1", "/devices/platform/serial8250", "serial8250", "0"});

    const std::string ftdi = kBus + "1-2";
    r += UsbDevice(ftdi, "0403", "6001", "A: serial=A50285BI\n");
    r += UsbInterface(ftdi + "/1-2:1.0", "ff", "ftdi_sio");
    // Adapters of this sort have a usb-serial device between the USB interface and the tty, so the
    // tty is one level deeper than on the Arduino below.
    r += "P: " + ftdi + "/1-2:1.0/ttyUSB0\nE: SUBSYSTEM=usb-serial\n" + Driver("ftdi_sio") + "\n";
    r += TtyRecord(ftdi + "/1-2:1.0/ttyUSB0/tty/ttyUSB0", "ttyUSB0", "188:0",
                   "E: ID_VENDOR=FTDI\nE: ID_MODEL=FT232R_USB_UART\nE: ID_SERIAL_SHORT=A50285BI\n");

    const std::string prolific = kBus + "1-3";
    // This adapter has no serial, neither as an attribute here nor as a property on its tty.
    r += UsbDevice(prolific, "067b", "2303", "");
    r += UsbInterface(prolific + "/1-3:1.0", "ff", "pl2303");
    r += "P: " + prolific + "/1-3:1.0/ttyUSB1\nE: SUBSYSTEM=usb-serial\n" + Driver("pl2303") + "\n";
    r += TtyRecord(prolific + "/1-3:1.0/ttyUSB1/tty/ttyUSB1", "ttyUSB1", "188:1",
                   "E: ID_VENDOR=Prolific_Technology_Inc.\n"
                   "E: ID_VENDOR_FROM_DATABASE=Prolific Technology, Inc.\n"
                   "E: ID_MODEL=USB-Serial_Controller\n"
                   "E: ID_MODEL_FROM_DATABASE=PL2303 Serial Port / Mobile Action MA-8910P\n");

    const std::string arduino = kBus + "1-4";
    r += UsbDevice(arduino, "2341", "0043", "A: serial=85736323838351F0C1E1\n");
    r += UsbInterface(arduino + "/1-4:1.0", "02", "cdc_acm");
    // The tty hangs directly below the interface, with no usb-serial level between.
    r += TtyRecord(arduino + "/1-4:1.0/tty/ttyACM0", "ttyACM0", "166:0",
                   "E: ID_VENDOR=Arduino__www.arduino.cc_\n"
                   "E: ID_VENDOR_ENC=Arduino\\x20\\x28www.arduino.cc\\x29\n"
                   "E: ID_MODEL=0043\n"
                   "E: ID_MODEL_FROM_DATABASE=Uno R3 (CDC ACM)\n"
                   "E: ID_SERIAL_SHORT=85736323838351F0C1E1\n");

    r += "P: /devices/pnp0/00:02/parport0\nE: SUBSYSTEM=parport\n\n";
    r += "P: /devices/pnp0/00:02/parport0/printer/lp0\nN: lp0=00\nE: SUBSYSTEM=printer\n"
         "E: DEVNAME=/dev/lp0\nE: MAJOR=6\nE: MINOR=0\nA: dev=6:0\n\n";

    const std::string ours = kBus + "1-5";
    // The names are given only as device attributes, with no ID_ properties, and the product ends
    // in two spaces that stay in the record.
    r += UsbDevice(ours, "0525", "a700",
                   "A: serial=SERIAL\nA: manufacturer=KIVO\nA: product=Label Printer K2  \n");
    r += UsbInterface(ours + "/1-5:1.0", "07", "usblp");
    // This node shares the name lp0 with the parallel port's. Only the usb/ directory and the
    // numbers, 180:0 against 6:0, tell them apart.
    r += "P: " + ours + "/1-5:1.0/usbmisc/lp0\nN: usb/lp0=00\nE: SUBSYSTEM=usbmisc\n"
         "E: DEVNAME=/dev/usb/lp0\nE: MAJOR=180\nE: MINOR=0\nA: dev=180:0\n\n";

    const std::string epson = kBus + "1-6";
    // The reverse of the printer above: maker and model come only as properties, with no
    // manufacturer or product attribute.
    r += UsbDevice(epson, "04b8", "0202",
                   "E: ID_VENDOR_FROM_DATABASE=Seiko Epson Corp.\nE: ID_MODEL=USB_Printer\n"
                   "E: ID_SERIAL_SHORT=L5XX012345\nA: serial=L5XX012345\n");
    r += UsbInterface(epson + "/1-6:1.0", "07", "usblp");
    r += "P: " + epson + "/1-6:1.0/usbmisc/lp1\nN: usb/lp1=00\nE: SUBSYSTEM=usbmisc\n"
         "E: DEVNAME=/dev/usb/lp1\nE: MAJOR=180\nE: MINOR=1\nA: dev=180:1\n\n";
    return r;
}

bool OpenTestbedToEveryone(const UsbTestbed& testbed) {
    namespace fs = std::filesystem;
    std::error_code ec;
    const fs::path root = testbed.RootDir();
    const auto open_up = [&ec](const fs::path& p) {
        // The link itself is examined, not its target. Changing rights through a link would alter
        // the target, which may lie elsewhere in the tree or outside it.
        const fs::file_status st = fs::symlink_status(p, ec);
        if (ec || fs::is_symlink(st)) return;
        // umockdev answers a node's ioctls through a socket, which everyone
        // must be able to connect to.
        const fs::perms add = fs::is_directory(st)
                                  ? fs::perms::others_read | fs::perms::others_exec |
                                        fs::perms::group_read | fs::perms::group_exec
                              : fs::is_socket(st) ? fs::perms::others_read | fs::perms::others_write |
                                                        fs::perms::group_read | fs::perms::group_write
                                                  : fs::perms::others_read | fs::perms::group_read;
        // Bits are only added, so the owner's rights stay: a file of 0600 becomes 0644, a
        // directory of 0700 becomes 0755, and a socket of 0600 becomes 0666.
        fs::permissions(p, add, fs::perm_options::add, ec);
    };
    // The iterator doesn't return the root itself, so it is opened separately. Without that, other
    // users couldn't enter the tree at all.
    open_up(root);
    for (auto it = fs::recursive_directory_iterator(root, ec); !ec && it != fs::end(it);
         it.increment(ec)) {
        open_up(it->path());
    }
    return !ec;
}

bool SetNodeGroup(const UsbTestbed& testbed, const std::string& devnode, const std::string& group,
                  unsigned mode) {
    // The leading colons are needed because the parameter named group hides the struct. The result
    // points to storage that a later lookup may overwrite, so it is used at once.
    const ::group* g = ::getgrnam(group.c_str());
    if (g == nullptr) {
        return false;
    }
    const std::string path = testbed.BackingPath(devnode);
    // Giving the file to user 0 normally needs root. The mode replaces the old one, so this
    // belongs after OpenTestbedToEveryone, which would turn a 0660 set here into 0664.
    return ::chown(path.c_str(), 0, g->gr_gid) == 0 && ::chmod(path.c_str(), mode) == 0;
}

}  // namespace kivo::test
