// The devices of the Ports class as Device Manager lists them: COM and LPT
// ports, each with the port name its device key holds.
#include "platform/win32/device_records.h"
#include "platform/win32/local_devices.h"

namespace win::win32 {
namespace {

// GUID_DEVCLASS_PORTS, {4D36E978-E325-11CE-BFC1-08002BE10318}.
const GUID kPortsClass = {0x4d36e978, 0xe325, 0x11ce, {0xbf, 0xc1, 0x08, 0x00, 0x2b, 0xe1, 0x03, 0x18}};

}  // namespace

std::vector<PortsClassDevice> ListPortsClassDevices() {
    std::vector<PortsClassDevice> devices;
    DeviceInfoSet set(::SetupDiGetClassDevsW(&kPortsClass, nullptr, nullptr, DIGCF_PRESENT));
    if (!set.IsValid()) {
        return devices;
    }
    for (DWORD index = 0;; ++index) {
        SP_DEVINFO_DATA device{};
        device.cbSize = sizeof device;
        if (!::SetupDiEnumDeviceInfo(set.Get(), index, &device)) {
            break;  // ERROR_NO_MORE_ITEMS, or the set cannot be read further
        }
        PortsClassDevice entry;
        entry.identity = IdentityOf(set.Get(), device);
        // The port's name is the driver's to give, in the device's hardware
        // key; a device whose driver has not started may have none yet.
        RegistryKey key(::SetupDiOpenDevRegKey(set.Get(), &device, DICS_FLAG_GLOBAL, 0, DIREG_DEV, KEY_READ));
        if (key.IsValid()) {
            entry.port_name = RegistryText(key.Get(), L"PortName");
        }
        devices.push_back(std::move(entry));
    }
    return devices;
}

}  // namespace win::win32
