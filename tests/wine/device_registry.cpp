/*
 * Writes and removes Windows device records through SetupAPI, and entries of the serial device map
 * through the registry functions. Most functions open a DeviceSet, find or create one device in it
 * and change that device; the set and any Key are released on every return path.
 * RegisterPortsClassDevice has to come before DescribeDevice, which only opens a device already
 * recorded. Failures go through Failed, which fills the caller's message and returns false, so a
 * caller can return its result directly.
 */
#include "tests/wine/device_registry.h"

#include <windows.h>
#include <devpropdef.h>
#include <setupapi.h>

#include <string>

// SetupAPI exports it from Vista on; the compiler's headers do not declare it.
extern "C" WINSETUPAPI BOOL WINAPI SetupDiSetDevicePropertyW(HDEVINFO, PSP_DEVINFO_DATA, const DEVPROPKEY*,
                                                             DEVPROPTYPE, const BYTE*, DWORD, DWORD);

namespace kivo::test {
namespace {

// GUID_DEVCLASS_PORTS, {4D36E978-E325-11CE-BFC1-08002BE10318}.
const GUID kPortsClass = {0x4d36e978, 0xe325, 0x11ce, {0xbf, 0xc1, 0x08, 0x00, 0x2b, 0xe1, 0x03, 0x18}};
// DEVPKEY_Device_BusReportedDeviceDesc.
const DEVPROPKEY kBusReportedDeviceDesc = {
    {0x540b947e, 0x8b40, 0x45bc, {0xa8, 0xa2, 0x6a, 0x0b, 0x89, 0x4c, 0xbd, 0xa2}}, 4};

std::wstring Wide(const std::string& text) {
    return std::wstring(text.begin(), text.end());  // the tests' texts are ASCII
}

bool Failed(const char* what, DWORD error, std::string* message) {
    *message = std::string(what) + " failed with error " + std::to_string(error);
    return false;
}

// For calls that leave their reason in GetLastError. It is read as an argument, before building
// the message can change it. The registry functions return their error instead and use the
// overload above.
bool Failed(const char* what, std::string* message) {
    return Failed(what, ::GetLastError(), message);
}

// Owns a SetupAPI device list. Copying is deleted because two owners would destroy the same list
// twice. An SP_DEVINFO_DATA filled from the list is usable only while the list lives.
class DeviceSet {
public:
    // A null class makes a list that takes devices of any class; otherwise it takes only devices
    // of the given one. Failure is INVALID_HANDLE_VALUE, not null.
    explicit DeviceSet(const GUID* device_class) : set_(::SetupDiCreateDeviceInfoList(device_class, nullptr)) {}
    ~DeviceSet() {
        if (set_ != INVALID_HANDLE_VALUE) {
            ::SetupDiDestroyDeviceInfoList(set_);
        }
    }
    DeviceSet(const DeviceSet&) = delete;
    DeviceSet& operator=(const DeviceSet&) = delete;
    bool IsValid() const { return set_ != INVALID_HANDLE_VALUE; }
    HDEVINFO Get() const { return set_; }

    // Opens the recorded device of this id into the set.
    bool Open(const std::string& instance_id, SP_DEVINFO_DATA* device) {
        // SetupAPI checks cbSize to learn the structure's layout and refuses the call when it is
        // not set.
        device->cbSize = sizeof *device;
        return IsValid() && ::SetupDiOpenDeviceInfoW(set_, Wide(instance_id).c_str(), nullptr, 0, device);
    }

private:
    HDEVINFO set_;
};

class Key {
public:
    // SetupDiCreateDevRegKeyW reports failure as INVALID_HANDLE_VALUE. Turning that into null
    // leaves one value to test for and keeps the destructor from closing a handle that was never
    // opened.
    explicit Key(HKEY key) : key_(key == INVALID_HANDLE_VALUE ? nullptr : key) {}
    ~Key() {
        if (key_ != nullptr) ::RegCloseKey(key_);
    }
    Key(const Key&) = delete;
    Key& operator=(const Key&) = delete;
    HKEY Get() const { return key_; }

private:
    HKEY key_;
};

bool SetText(HDEVINFO set, SP_DEVINFO_DATA* device, DWORD property, const std::string& text, std::string* error) {
    // An empty text leaves the property as it is; it does not clear a value set earlier.
    if (text.empty()) {
        return true;
    }
    const std::wstring wide = Wide(text);
    // The size is in bytes and includes the ending zero: "FTDI" has 4 characters, so (4 + 1) * 2 =
    // 10 bytes with Windows' two-byte wchar_t.
    if (!::SetupDiSetDeviceRegistryPropertyW(set, device, property, reinterpret_cast<const BYTE*>(wide.c_str()),
                                             static_cast<DWORD>((wide.size() + 1) * sizeof(wchar_t)))) {
        return Failed("SetupDiSetDeviceRegistryPropertyW", error);
    }
    return true;
}

}  // namespace

bool RegisterPortsClassDevice(const std::string& instance_id, const std::string& port_name, std::string* error) {
    DeviceSet set(&kPortsClass);
    if (!set.IsValid()) {
        return Failed("SetupDiCreateDeviceInfoList", error);
    }
    SP_DEVINFO_DATA device{};
    device.cbSize = sizeof device;
    // Without the flag that generates an id, the text is taken as the complete instance id, so
    // later calls find the device by the same string.
    if (!::SetupDiCreateDeviceInfoW(set.Get(), Wide(instance_id).c_str(), &kPortsClass, nullptr, nullptr, 0,
                                    &device)) {
        return Failed("SetupDiCreateDeviceInfoW", error);
    }
    // Until this call the device exists only in the list. It must be registered before its
    // hardware key can be created below.
    if (!::SetupDiRegisterDeviceInfo(set.Get(), &device, 0, nullptr, nullptr, nullptr)) {
        return Failed("SetupDiRegisterDeviceInfo", error);
    }
    // The port's name, where a port driver puts it: the device's hardware key.
    Key key(::SetupDiCreateDevRegKeyW(set.Get(), &device, DICS_FLAG_GLOBAL, 0, DIREG_DEV, nullptr, nullptr));
    if (key.Get() == nullptr) {
        return Failed("SetupDiCreateDevRegKeyW", error);
    }
    const std::wstring name = Wide(port_name);
    const LSTATUS set_value = ::RegSetValueExW(key.Get(), L"PortName", 0, REG_SZ,
                                               reinterpret_cast<const BYTE*>(name.c_str()),
                                               static_cast<DWORD>((name.size() + 1) * sizeof(wchar_t)));
    if (set_value != ERROR_SUCCESS) {
        return Failed("RegSetValueExW", static_cast<DWORD>(set_value), error);
    }
    return true;
}

bool DescribeDevice(const std::string& instance_id, const DeviceTexts& texts, std::string* error) {
    DeviceSet set(nullptr);
    SP_DEVINFO_DATA device{};
    if (!set.Open(instance_id, &device)) {
        return Failed("SetupDiOpenDeviceInfoW", error);
    }
    // Stops at the first text that fails, with *error already filled by SetText; the texts before
    // it stay written.
    if (!SetText(set.Get(), &device, SPDRP_FRIENDLYNAME, texts.friendly_name, error) ||
        !SetText(set.Get(), &device, SPDRP_MFG, texts.maker, error) ||
        !SetText(set.Get(), &device, SPDRP_SERVICE, texts.service, error)) {
        return false;
    }
    // The model is a device property with a key of its own, not one of the SPDRP values, so
    // SetText cannot write it.
    if (!texts.model.empty()) {
        const std::wstring model = Wide(texts.model);
        if (!::SetupDiSetDevicePropertyW(set.Get(), &device, &kBusReportedDeviceDesc, DEVPROP_TYPE_STRING,
                                         reinterpret_cast<const BYTE*>(model.c_str()),
                                         static_cast<DWORD>((model.size() + 1) * sizeof(wchar_t)), 0)) {
            return Failed("SetupDiSetDevicePropertyW", error);
        }
    }
    return true;
}

bool RemoveDevice(const std::string& instance_id, std::string* error) {
    DeviceSet set(nullptr);
    SP_DEVINFO_DATA device{};
    if (!set.Open(instance_id, &device)) {
        return true;  // not recorded: nothing to remove
    }
    // The only failure that is reported: *error stays untouched when the device could not be
    // opened.
    if (!::SetupDiRemoveDevice(set.Get(), &device)) {
        return Failed("SetupDiRemoveDevice", error);
    }
    return true;
}

bool DeviceIsRegistered(const std::string& instance_id) {
    DeviceSet set(nullptr);
    SP_DEVINFO_DATA device{};
    return set.Open(instance_id, &device);
}

bool AddSerialMapEntry(const std::string& device, const std::string& port_name, std::string* error) {
    HKEY opened = nullptr;
    // The map is volatile, as the system keeps it: made again at each start.
    LSTATUS got = ::RegCreateKeyExW(HKEY_LOCAL_MACHINE, L"HARDWARE\\DEVICEMAP\\SERIALCOMM", 0, nullptr,
                                    REG_OPTION_VOLATILE, KEY_SET_VALUE, nullptr, &opened, nullptr);
    if (got != ERROR_SUCCESS) {
        return Failed("RegCreateKeyExW", static_cast<DWORD>(got), error);
    }
    // From here the key is closed on both the failing and the successful return.
    Key map(opened);
    const std::wstring name = Wide(port_name);
    // The device is the value's name and the port its data, so adding the same device again
    // replaces its port name.
    got = ::RegSetValueExW(map.Get(), Wide(device).c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(name.c_str()),
                           static_cast<DWORD>((name.size() + 1) * sizeof(wchar_t)));
    if (got != ERROR_SUCCESS) {
        return Failed("RegSetValueExW", static_cast<DWORD>(got), error);
    }
    return true;
}

void RemoveSerialMapEntry(const std::string& device) {
    HKEY opened = nullptr;
    // Opens the map and does not create it, so removing an entry never makes an empty map. A
    // missing map or entry is passed over in silence, which lets clean-up run whether or not the
    // entry was added.
    if (::RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"HARDWARE\\DEVICEMAP\\SERIALCOMM", 0, KEY_SET_VALUE, &opened) ==
        ERROR_SUCCESS) {
        Key map(opened);
        ::RegDeleteValueW(map.Get(), Wide(device).c_str());
    }
}

}  // namespace kivo::test
