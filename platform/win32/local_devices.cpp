// The lists the system keeps by name: the serial device map and the LPT
// names of the device namespace.
#include "platform/win32/local_devices.h"

#include <algorithm>
#include <cstdlib>

#include "platform/win32/device_records.h"

namespace win::win32 {
namespace {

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
    RegistryKey map;
    if (::RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"HARDWARE\\DEVICEMAP\\SERIALCOMM", 0, KEY_READ, map.Receive()) !=
        ERROR_SUCCESS) {
        return ports;  // no serial driver has a port: no map at all
    }
    for (DWORD index = 0;; ++index) {
        wchar_t driver[256] = {};
        DWORD driver_size = 256;
        wchar_t name[256] = {};
        DWORD name_size = sizeof name - sizeof(wchar_t);
        DWORD type = 0;
        const LONG got = ::RegEnumValueW(map.Get(), index, driver, &driver_size, nullptr, &type,
                                         reinterpret_cast<BYTE*>(name), &name_size);
        if (got == ERROR_NO_MORE_ITEMS) {
            break;
        }
        if (got != ERROR_SUCCESS || type != REG_SZ) {
            continue;  // a value too long for a port name, or not text: no port of ours
        }
        std::string port = Utf8(std::wstring_view(name, name_size / sizeof(wchar_t)));
        if (!port.empty()) {
            ports.push_back(LocalComPort{port, Utf8(std::wstring_view(driver, driver_size))});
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

}  // namespace win::win32
