/*
 * Reads the texts that SetupAPI and the registry hold of a device and returns them as UTF-8
 * strings. IdentityOf runs the lookups one after another on the same set and device record, and a
 * lookup that fails leaves its own field empty without stopping the rest. The lookups share one
 * pattern: read into a buffer of a fixed first size and, if the system finds it too small, grow it
 * and ask again. TextOf turns the system's byte count into UTF-16 units, and Utf8 ends the text
 * and converts it.
 */
#include "platform/win32/device_records.h"

#include <devpropdef.h>

#include <algorithm>
#include <vector>

namespace win::win32 {
namespace {

// DEVPKEY_Device_BusReportedDeviceDesc: what the device calls itself on its
// bus (a USB device's product string).
const DEVPROPKEY kBusReportedDeviceDesc = {
    {0x540b947e, 0x8b40, 0x45bc, {0xa8, 0xa2, 0x6a, 0x0b, 0x89, 0x4c, 0xbd, 0xa2}}, 4};

// The text of a buffer of UTF-16 units the system filled, up to its first NUL.
std::string TextOf(const std::vector<wchar_t>& units, DWORD bytes) {
    // The count is in bytes and includes a stored terminator: "COM3" with its NUL is 10 bytes, so
    // 5 units, and Utf8 then drops the NUL. A text stored without a NUL ends at this count, and
    // the minimum keeps the view inside the buffer.
    const std::size_t count = std::min<std::size_t>(units.size(), bytes / sizeof(wchar_t));
    return Utf8(std::wstring_view(units.data(), count));
}

// A text property of the device (SPDRP_*); empty when it has none.
std::string RegistryProperty(HDEVINFO set, SP_DEVINFO_DATA& device, DWORD property) {
    std::vector<wchar_t> units(128);
    // The value can grow between two calls, so an enlarged buffer may be too small again. After
    // three tries the property is treated as absent.
    for (int attempt = 0; attempt < 3; ++attempt) {
        DWORD type = 0;
        DWORD needed = 0;
        if (::SetupDiGetDeviceRegistryPropertyW(set, &device, property, &type,
                                                reinterpret_cast<BYTE*>(units.data()),
                                                static_cast<DWORD>(units.size() * sizeof(wchar_t)), &needed)) {
            return type == REG_SZ ? TextOf(units, needed) : std::string();
        }
        if (::GetLastError() != ERROR_INSUFFICIENT_BUFFER) {
            return {};  // ERROR_INVALID_DATA: the device has no such property
        }
        // needed is in bytes. The extra unit makes up for the rounding down: 301 bytes give 150 +
        // 1 units, which hold 302.
        units.resize(needed / sizeof(wchar_t) + 1);
    }
    return {};
}

// A text property of the device by its key (Vista's unified properties).
std::string DeviceProperty(HDEVINFO set, SP_DEVINFO_DATA& device, const DEVPROPKEY& key) {
    std::vector<wchar_t> units(128);
    for (int attempt = 0; attempt < 3; ++attempt) {
        DEVPROPTYPE type = 0;
        DWORD needed = 0;
        if (::SetupDiGetDevicePropertyW(set, &device, &key, &type, reinterpret_cast<BYTE*>(units.data()),
                                        static_cast<DWORD>(units.size() * sizeof(wchar_t)), &needed, 0)) {
            // A property of another type, such as a list of strings, gives an empty text.
            return type == DEVPROP_TYPE_STRING ? TextOf(units, needed) : std::string();
        }
        if (::GetLastError() != ERROR_INSUFFICIENT_BUFFER) {
            return {};  // ERROR_NOT_FOUND: the device has not said
        }
        units.resize(needed / sizeof(wchar_t) + 1);
    }
    return {};
}

std::string InstanceId(HDEVINFO set, SP_DEVINFO_DATA& device) {
    std::vector<wchar_t> units(256);
    DWORD needed = 0;
    if (!::SetupDiGetDeviceInstanceIdW(set, &device, units.data(), static_cast<DWORD>(units.size()), &needed)) {
        if (::GetLastError() != ERROR_INSUFFICIENT_BUFFER) {
            return {};
        }
        // This call counts characters, terminator included, so needed is used without dividing by
        // the unit size.
        units.resize(needed);
        if (!::SetupDiGetDeviceInstanceIdW(set, &device, units.data(), static_cast<DWORD>(units.size()),
                                           nullptr)) {
            return {};
        }
    }
    // The view spans the whole buffer, and the NUL after the id is what ends the text in Utf8.
    return Utf8(std::wstring_view(units.data(), units.size()));
}

}  // namespace

std::string Utf8(std::wstring_view text) {
    text = text.substr(0, text.find(L'\0'));
    // WideCharToMultiByte fails on a length of 0, so an empty text is answered here.
    if (text.empty()) {
        return {};
    }
    // The first call only measures. As the length is explicit, no terminator is counted: one unit
    // holding U+00E9 gives 2, exactly the length of the result.
    const int size = ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0,
                                           nullptr, nullptr);
    if (size <= 0) {
        return {};
    }
    std::string out(static_cast<std::size_t>(size), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), size, nullptr,
                          nullptr);
    return out;
}

std::string RegistryText(HKEY key, const wchar_t* name) {
    std::vector<wchar_t> units(64);
    for (int attempt = 0; attempt < 3; ++attempt) {
        DWORD type = 0;
        // Goes in as the room in the buffer and comes back as the size of the value, so it has to
        // be set afresh on each attempt.
        DWORD bytes = static_cast<DWORD>(units.size() * sizeof(wchar_t));
        const LSTATUS got =
            ::RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(units.data()), &bytes);
        if (got == ERROR_SUCCESS) {
            return type == REG_SZ ? TextOf(units, bytes) : std::string();
        }
        if (got != ERROR_MORE_DATA) {
            return {};
        }
        units.resize(bytes / sizeof(wchar_t) + 1);
    }
    return {};
}

LocalDeviceIdentity IdentityOf(HDEVINFO set, SP_DEVINFO_DATA& device) {
    LocalDeviceIdentity identity;
    identity.instance_id = InstanceId(set, device);
    identity.friendly_name = RegistryProperty(set, device, SPDRP_FRIENDLYNAME);
    // Many devices have no friendly name; the description from the driver package then stands in
    // for it.
    if (identity.friendly_name.empty()) {
        identity.friendly_name = RegistryProperty(set, device, SPDRP_DEVICEDESC);
    }
    identity.maker = RegistryProperty(set, device, SPDRP_MFG);
    identity.model = DeviceProperty(set, device, kBusReportedDeviceDesc);
    identity.service = RegistryProperty(set, device, SPDRP_SERVICE);
    return identity;
}

}  // namespace win::win32
