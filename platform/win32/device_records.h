// What local_devices' files share: owners of the system's device sets and
// registry keys, and SetupAPI's texts of a device read as UTF-8. Includes
// <windows.h>: for platform/win32/'s files that never see win_types.h.
#pragma once

#include <windows.h>

#include <setupapi.h>

#include <string>
#include <string_view>

#include "platform/win32/local_devices.h"

namespace win::win32 {

// A SetupAPI device information set, destroyed on every path.
class DeviceInfoSet {
public:
    explicit DeviceInfoSet(HDEVINFO set) : set_(set) {}
    ~DeviceInfoSet() {
        if (set_ != INVALID_HANDLE_VALUE) {
            ::SetupDiDestroyDeviceInfoList(set_);
        }
    }
    DeviceInfoSet(const DeviceInfoSet&) = delete;
    DeviceInfoSet& operator=(const DeviceInfoSet&) = delete;

    bool IsValid() const { return set_ != INVALID_HANDLE_VALUE; }
    HDEVINFO Get() const { return set_; }

private:
    HDEVINFO set_;
};

// A registry key, closed on every path. SetupAPI's calls give
// INVALID_HANDLE_VALUE where the registry's give none.
class RegistryKey {
public:
    RegistryKey() = default;
    explicit RegistryKey(HKEY key) : key_(key == INVALID_HANDLE_VALUE ? nullptr : key) {}
    ~RegistryKey() {
        if (key_ != nullptr) {
            ::RegCloseKey(key_);
        }
    }
    RegistryKey(const RegistryKey&) = delete;
    RegistryKey& operator=(const RegistryKey&) = delete;

    bool IsValid() const { return key_ != nullptr; }
    HKEY Get() const { return key_; }
    HKEY* Receive() { return &key_; }

private:
    HKEY key_ = nullptr;
};

// UTF-16 as the system gives it, up to its first NUL, in UTF-8.
std::string Utf8(std::wstring_view text);

// A text value of the key (REG_SZ); empty when it has none.
std::string RegistryText(HKEY key, const wchar_t* name);

// What SetupAPI holds of the device: its instance id, the name Device
// Manager shows, maker, the name it reports on its bus, and its driver.
LocalDeviceIdentity IdentityOf(HDEVINFO set, SP_DEVINFO_DATA& device);

}  // namespace win::win32
