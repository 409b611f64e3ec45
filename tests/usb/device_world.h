// Serial and printer devices for umockdev test beds, in umockdev-record's
// format, as the kernel and udev show them on a real machine: a UART on the
// board and the 8250 driver's placeholder lines, a USB serial adapter, a USB
// modem, a parallel printer port and USB printers.
#pragma once

#include <optional>
#include <string>

#include "tests/usb/usb_testbed.h"

namespace kivo::test {

// A ttyS line: the hardware device it belongs to (below /devices), that
// device's driver, and the UART type the serial core shows (nullopt: no
// "type" attribute). Newer kernels put the serial core's controller and port
// devices (bus "serial-base") between the hardware and the tty; so does this.
struct MockUart {
    std::string name;      // "ttyS0"
    std::string hardware;  // "/devices/pnp0/00:05"
    std::string driver;    // "serial"; empty: none
    std::optional<std::string> type;
};
// with_hardware: with the record of the hardware device (once for each: the
// test bed takes no device twice).
std::string UartRecord(const MockUart& uart, bool with_hardware = true);

// The machine the port list is tested on:
//   ttyS0         a 16550A UART on the board (pnp, driver "serial")
//   ttyS1         an 8250 placeholder line (type 0): not a port
//   ttyUSB0       an FTDI adapter: ID_VENDOR=FTDI, ID_MODEL=FT232R_USB_UART,
//                 ID_SERIAL_SHORT=A50285BI
//   ttyUSB1       a Prolific adapter known to the hardware database
//   ttyACM0       an Arduino: maker only encoded (ID_VENDOR_ENC), model from
//                 the database
//   lp0           the parallel port's printer device
//   usb/lp0       a printer of the family (0525:a700, serial SERIAL), its
//                 names only in the USB device's sysfs strings
//   usb/lp1       a printer of another maker (04b8:0202), named by udev
// Every node is backed by a plain file (see NodeOwner).
std::string PluggedWorldRecord();

// Lets unprivileged users into the test bed: its folders searchable and its
// files readable, as /sys and /dev are on a real machine, and the sockets
// through which umockdev answers ioctls open to all.
bool OpenTestbedToEveryone(const UsbTestbed& testbed);

// Gives a device node the group and mode a udev rule would give it; false
// when the group is unknown or the node cannot be changed.
bool SetNodeGroup(const UsbTestbed& testbed, const std::string& devnode, const std::string& group,
                  unsigned mode);

}  // namespace kivo::test
