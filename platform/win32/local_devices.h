// The ports and USB printers present on this Windows machine now, for the
// port list (kivo-cli ports), each list as the system keeps it: the serial
// device map (HKLM\HARDWARE\DEVICEMAP\SERIALCOMM), the LPT names of the
// device namespace, the devices of the Ports class and the USB printer
// interfaces, as SetupAPI (Device Manager's source) has them. core/ merges
// them. Neutral types only: this header is read beside the platform's own
// names, beside <windows.h>, and by the Linux build's unit tests of the
// merge.
#pragma once

#include <string>
#include <vector>

namespace win::win32 {

// A port the system has under a name of its own.
struct LocalComPort {
    std::string name;    // "COM3", "LPT1", as the system names it
    std::string driver;  // the driver's device behind it: "\Device\Serial0", "\Device\USBSER000"
};

// What SetupAPI holds of a device; each empty where it holds nothing.
struct LocalDeviceIdentity {
    std::string instance_id;    // "FTDIBUS\VID_0403+PID_6001+A50285BIA\0000"
    std::string friendly_name;  // the name Device Manager shows: SPDRP_FRIENDLYNAME, else SPDRP_DEVICEDESC
    std::string maker;          // SPDRP_MFG: the maker its driver package names ("FTDI")
    std::string model;          // the name the device reports on its bus (DEVPKEY_Device_BusReportedDeviceDesc)
    std::string service;        // SPDRP_SERVICE: the driver that runs it ("Serial", "usbser", "FTSER2K")
};

// A device of the Ports class (COM and LPT ports).
struct PortsClassDevice {
    std::string port_name;  // "PortName" in its device key: "COM3", "LPT1"; empty when it has none
    LocalDeviceIdentity identity;
};

// A USB printer interface and the device it belongs to.
struct LocalUsbPrinter {
    std::string interface_path;  // as the USB link opens it
    LocalDeviceIdentity identity;
};

// The COM ports of the serial device map, in natural order (COM2 before COM10).
std::vector<LocalComPort> ListComPorts();

// The parallel ports present (LPT1..LPT9 that the device namespace
// defines), with the device each name stands for ("\Device\Parallel0").
std::vector<LocalComPort> ListParallelPorts();

// The present devices of the Ports class (GUID_DEVCLASS_PORTS), in the
// order SetupAPI gives them.
std::vector<PortsClassDevice> ListPortsClassDevices();

// The USB printers present (the USB printing class's interface, as the USB
// link opens them), in the order found.
std::vector<LocalUsbPrinter> ListUsbPrinters();

}  // namespace win::win32
