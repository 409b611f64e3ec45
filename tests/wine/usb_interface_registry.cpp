/*
 * Registers a USB printer device with its print interface through SetupAPI, marks the interface as
 * linked in the registry, and returns its device path. The steps build on each other: the device
 * must be registered before it gets an interface, and the interface must exist before its path can
 * be read. A failure gives an empty string with the reason in the caller's error text. Removal
 * opens the device by the same instance id.
 */
#include "tests/wine/usb_interface_registry.h"

#include <windows.h>
#include <initguid.h>
#include <setupapi.h>
#include <usbprint.h>

#include <vector>

namespace kivo::test {
namespace {

// {28D78FAD-5A12-11D1-AE5B-0000F803A8C2}
const GUID kUsbPrintInterface = {0x28D78FAD, 0x5A12, 0x11D1,
                                 {0xAE, 0x5B, 0x00, 0x00, 0xF8, 0x03, 0xA8, 0xC2}};

// Returns an empty string so that a caller can report and leave in one statement. It reads the
// thread's last error, so no other system call may come between the failure and this one.
std::string Failed(const char* what, std::string* error) {
    *error = std::string(what) + " failed with error " + std::to_string(::GetLastError());
    return {};
}

// Owns a SetupAPI device list for one function call. Creation can fail, so users compare Get()
// with INVALID_HANDLE_VALUE first.
class DeviceSet {
public:
    DeviceSet() : set_(::SetupDiCreateDeviceInfoList(&kUsbPrintInterface, nullptr)) {}
    ~DeviceSet() {
        if (set_ != INVALID_HANDLE_VALUE) {
            ::SetupDiDestroyDeviceInfoList(set_);
        }
    }
    // Two owners of one list would destroy it twice.
    DeviceSet(const DeviceSet&) = delete;
    DeviceSet& operator=(const DeviceSet&) = delete;
    HDEVINFO Get() const { return set_; }

private:
    HDEVINFO set_;
};

}  // namespace

std::string RegisterUsbPrinterInterface(const std::string& instance_id, std::string* error) {
    DeviceSet set;
    if (set.Get() == INVALID_HANDLE_VALUE) {
        return Failed("SetupDiCreateDeviceInfoList", error);
    }
    SP_DEVINFO_DATA device{};
    device.cbSize = sizeof device;
    if (!::SetupDiCreateDeviceInfoA(set.Get(), instance_id.c_str(), &kUsbPrintInterface, nullptr,
                                    nullptr, 0, &device)) {
        // An id that is registered already is opened instead, so the function can be called again
        // for the same device.
        if (::GetLastError() != ERROR_DEVINST_ALREADY_EXISTS ||
            !::SetupDiOpenDeviceInfoA(set.Get(), instance_id.c_str(), nullptr, 0, &device)) {
            return Failed("SetupDiCreateDeviceInfoA", error);
        }
    } else if (!::SetupDiRegisterDeviceInfo(set.Get(), &device, 0, nullptr, nullptr, nullptr)) {
        return Failed("SetupDiRegisterDeviceInfo", error);
    }
    SP_DEVICE_INTERFACE_DATA iface{};
    iface.cbSize = sizeof iface;
    if (!::SetupDiCreateDeviceInterfaceA(set.Get(), &device, &kUsbPrintInterface, nullptr, 0,
                                         &iface)) {
        return Failed("SetupDiCreateDeviceInterfaceA", error);
    }
    // This call is only for the size and is expected to fail for want of a buffer, so its result
    // is not looked at.
    DWORD required = 0;
    ::SetupDiGetDeviceInterfaceDetailA(set.Get(), &iface, nullptr, 0, &required, nullptr);
    std::vector<char> storage(required + sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_A));
    auto* detail = reinterpret_cast<SP_DEVICE_INTERFACE_DETAIL_DATA_A*>(storage.data());
    // The size of the fixed structure, not of the buffer with the path behind it; SetupAPI rejects
    // other values.
    detail->cbSize = sizeof *detail;
    if (!::SetupDiGetDeviceInterfaceDetailA(set.Get(), &iface, detail,
                                            static_cast<DWORD>(storage.size()), nullptr, nullptr)) {
        return Failed("SetupDiGetDeviceInterfaceDetailA", error);
    }
    // A connected interface is "linked": what the device manager's present
    // devices are made of.
    HKEY key = ::SetupDiCreateDeviceInterfaceRegKeyA(set.Get(), &iface, 0, KEY_ALL_ACCESS, nullptr,
                                                     nullptr);
    if (key == INVALID_HANDLE_VALUE) {
        return Failed("SetupDiCreateDeviceInterfaceRegKeyA", error);
    }
    ::RegCloseKey(key);
    // Builds the interface's key name from the instance id, with each backslash turned into #. The
    // id USBPRINT\Model\1 gives ##?#USBPRINT#Model#1# followed by the class GUID.
    std::string control = "System\\CurrentControlSet\\Control\\DeviceClasses\\"
                          "{28d78fad-5a12-11d1-ae5b-0000f803a8c2}\\##?#";
    for (char c : instance_id) {
        control += c == '\\' ? '#' : c;
    }
    control += "#{28d78fad-5a12-11d1-ae5b-0000f803a8c2}\\#\\Control";
    HKEY control_key = nullptr;
    if (::RegCreateKeyExA(HKEY_LOCAL_MACHINE, control.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS,
                          nullptr, &control_key, nullptr) != ERROR_SUCCESS) {
        return Failed("RegCreateKeyExA", error);
    }
    const DWORD linked = 1;
    const LSTATUS set_value = ::RegSetValueExA(control_key, "Linked", 0, REG_DWORD,
                                               reinterpret_cast<const BYTE*>(&linked), sizeof linked);
    ::RegCloseKey(control_key);
    if (set_value != ERROR_SUCCESS) {
        ::SetLastError(static_cast<DWORD>(set_value));
        return Failed("RegSetValueExA", error);
    }
    // Copied into the returned string before the buffer that holds it is freed.
    return detail->DevicePath;
}

// Reports nothing: an id that cannot be opened is left alone, so it can be called for a device
// already gone.
void RemoveUsbPrinter(const std::string& instance_id) {
    DeviceSet set;
    SP_DEVINFO_DATA device{};
    device.cbSize = sizeof device;
    if (set.Get() != INVALID_HANDLE_VALUE &&
        ::SetupDiOpenDeviceInfoA(set.Get(), instance_id.c_str(), nullptr, 0, &device)) {
        ::SetupDiRemoveDevice(set.Get(), &device);
    }
}

}  // namespace kivo::test
