// Devices as Windows' device manager records them, written through the
// system's SetupAPI (wine's here): a device of the Ports class with its port
// name, what Device Manager shows of a device, and the serial device map's
// entries a serial driver makes. Standard types only, so that the tests
// including it never meet <windows.h>.
#pragma once

#include <string>

namespace kivo::test {

// What Device Manager shows of a device; empty: not set.
struct DeviceTexts {
    std::string friendly_name;  // SPDRP_FRIENDLYNAME
    std::string maker;          // SPDRP_MFG
    std::string model;          // DEVPKEY_Device_BusReportedDeviceDesc
    std::string service;        // SPDRP_SERVICE
};

// Records a device of the Ports class under this instance id
// ("FTDIBUS\VID_0403+PID_6001+A50285BIA\0000") with "PortName" in its
// device key; false with the reason in *error.
bool RegisterPortsClassDevice(const std::string& instance_id, const std::string& port_name, std::string* error);

// Sets the texts of a recorded device, of any class.
bool DescribeDevice(const std::string& instance_id, const DeviceTexts& texts, std::string* error);

// Removes a recorded device (with its interfaces and keys); true when it is
// gone, or was never there.
bool RemoveDevice(const std::string& instance_id, std::string* error);

// Whether SetupAPI has a device of this instance id.
bool DeviceIsRegistered(const std::string& instance_id);

// An entry of HKLM\HARDWARE\DEVICEMAP\SERIALCOMM, as a serial driver makes
// one for its port: its device ("\Device\Serial10") and the port's name.
bool AddSerialMapEntry(const std::string& device, const std::string& port_name, std::string* error);
void RemoveSerialMapEntry(const std::string& device);

}  // namespace kivo::test
