#include "platform/win32/local_devices.h"

#include <windows.h>

#include <initguid.h>
#include <setupapi.h>

#include <algorithm>
#include <cstdlib>

namespace win::win32 {
namespace {

// The USB printing class's device interface (usbprint.h's GUID_DEVINTERFACE_USBPRINT).
DEFINE_GUID(kUsbPrintInterface, 0x28d78fad, 0x5a12, 0x11d1, 0xae, 0x5b, 0x00, 0x00, 0xf8, 0x03, 0xa8,
            0xc2);

// A registry key, closed on every path.
class RegistryKey {
public:
    RegistryKey(HKEY parent, const char* path) {
        if (::RegOpenKeyExA(parent, path, 0, KEY_READ, &key_) != ERROR_SUCCESS) {
            key_ = nullptr;
        }
    }
    ~RegistryKey() {
        if (key_ != nullptr) {
            ::RegCloseKey(key_);
        }
    }
    RegistryKey(const RegistryKey&) = delete;
    RegistryKey& operator=(const RegistryKey&) = delete;

    HKEY Get() const { return key_; }

private:
    HKEY key_ = nullptr;
};

// A SetupAPI device information set, destroyed on every path.
class DeviceSet {
public:
    explicit DeviceSet(HDEVINFO set) : set_(set) {}
    ~DeviceSet() {
        if (set_ != INVALID_HANDLE_VALUE) {
            ::SetupDiDestroyDeviceInfoList(set_);
        }
    }
    DeviceSet(const DeviceSet&) = delete;
    DeviceSet& operator=(const DeviceSet&) = delete;

    HDEVINFO Get() const { return set_; }

private:
    HDEVINFO set_;
};

// COM2 before COM10: the number, then the name.
bool ComBefore(const LocalComPort& a, const LocalComPort& b) {
    auto number = [](const std::string& name) {
        return name.size() > 3 ? std::strtoul(name.c_str() + 3, nullptr, 10) : 0UL;
    };
    const unsigned long na = number(a.name);
    const unsigned long nb = number(b.name);
    return na != nb ? na < nb : a.name < b.name;
}

}  // namespace

std::vector<LocalComPort> ListComPorts() {
    std::vector<LocalComPort> ports;
    RegistryKey map(HKEY_LOCAL_MACHINE, "HARDWARE\\DEVICEMAP\\SERIALCOMM");
    if (map.Get() == nullptr) {
        return ports;  // no serial driver has a port: no map at all
    }
    for (DWORD index = 0;; ++index) {
        char driver[256] = {};
        DWORD driver_size = sizeof driver;
        BYTE name[256] = {};
        DWORD name_size = sizeof name - 1;
        DWORD type = 0;
        const LONG got = ::RegEnumValueA(map.Get(), index, driver, &driver_size, nullptr, &type, name,
                                         &name_size);
        if (got == ERROR_NO_MORE_ITEMS) {
            break;
        }
        if (got != ERROR_SUCCESS || type != REG_SZ) {
            continue;  // a value too long for a port name, or not text: no port of ours
        }
        std::string port(reinterpret_cast<const char*>(name), name_size);
        while (!port.empty() && port.back() == '\0') {
            port.pop_back();
        }
        if (!port.empty()) {
            ports.push_back(LocalComPort{port, std::string(driver, driver_size)});
        }
    }
    std::sort(ports.begin(), ports.end(), ComBefore);
    return ports;
}

std::vector<LocalComPort> ListParallelPorts() {
    std::vector<LocalComPort> ports;
    for (char digit = '1'; digit <= '9'; ++digit) {
        const std::string name = std::string("LPT") + digit;
        char target[512] = {};
        // The first of the targets the name stands for; none: no such port.
        if (::QueryDosDeviceA(name.c_str(), target, sizeof target) != 0) {
            ports.push_back(LocalComPort{name, target});
        }
    }
    return ports;
}

std::vector<std::string> ListUsbPrinterPaths() {
    std::vector<std::string> paths;
    DeviceSet set(::SetupDiGetClassDevsA(&kUsbPrintInterface, nullptr, nullptr,
                                         DIGCF_PRESENT | DIGCF_DEVICEINTERFACE));
    if (set.Get() == INVALID_HANDLE_VALUE) {
        return paths;
    }
    for (DWORD index = 0;; ++index) {
        SP_DEVICE_INTERFACE_DATA entry{};
        entry.cbSize = sizeof entry;
        if (::SetupDiEnumDeviceInterfaces(set.Get(), nullptr, &kUsbPrintInterface, index, &entry) == 0) {
            break;  // ERROR_NO_MORE_ITEMS, or the set cannot be read further
        }
        DWORD needed = 0;
        ::SetupDiGetDeviceInterfaceDetailA(set.Get(), &entry, nullptr, 0, &needed, nullptr);
        if (needed < sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_A)) {
            continue;
        }
        // The detail record is a header and the path behind it; the buffer is
        // allocated as the record type's own elements so that it is aligned.
        std::vector<SP_DEVICE_INTERFACE_DETAIL_DATA_A> buffer(
            needed / sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_A) + 1);
        auto* detail = buffer.data();
        detail->cbSize = sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_A);
        if (::SetupDiGetDeviceInterfaceDetailA(set.Get(), &entry, detail, needed, nullptr, nullptr) == 0) {
            continue;
        }
        paths.emplace_back(detail->DevicePath);
    }
    return paths;
}

}  // namespace win::win32
