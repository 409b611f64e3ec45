/*
 * Wraps library loading and the enumeration of device interfaces so that callers handle only
 * opaque pointers, byte arrays and plain integers. A caller opens a set with GetDeviceSet, steps
 * the index through EnumInterface until that returns false, asks InterfaceDetail about the same
 * class and index, and ends with DestroyDeviceSet. Nothing is remembered here between calls: the
 * set and the index carry the whole state.
 */
#include "platform/win32/native_setupapi.h"

#include <windows.h>
#include <setupapi.h>

#include <cstddef>
#include <cstring>
#include <vector>

namespace win::native {
namespace {

static_assert(offsetof(SP_DEVICE_INTERFACE_DETAIL_DATA_A, DevicePath) == kDetailPathOffset);
static_assert(sizeof(GUID) == 16);

const GUID* AsGuid(const void* bytes) {
    return static_cast<const GUID*>(bytes);
}

void CopyDevice(const SP_DEVINFO_DATA& from, DeviceEntry* to) {
    if (to != nullptr) {
        std::memcpy(to->class_guid, &from.ClassGuid, sizeof to->class_guid);
        to->instance = from.DevInst;
    }
}

}  // namespace

void* LoadLibraryNamed(const char* name) {
    return reinterpret_cast<void*>(::LoadLibraryA(name));
}

bool ReleaseLibrary(void* module) {
    return ::FreeLibrary(static_cast<HMODULE>(module)) != FALSE;
}

bool IsSetupApi(void* module) {
    // GetModuleHandleA takes no reference, so there is nothing to release. It returns null when
    // the library is not loaded, and the null test keeps a null module from matching that.
    return module != nullptr && static_cast<HMODULE>(module) == ::GetModuleHandleA("setupapi.dll");
}

void* GetDeviceSet(const void* class_guid, const char* enumerator, void* parent,
                   std::uint32_t flags) {
    // Failure comes back as INVALID_HANDLE_VALUE, not null.
    return ::SetupDiGetClassDevsA(AsGuid(class_guid), enumerator, static_cast<HWND>(parent), flags);
}

bool EnumInterface(void* set, const void* class_guid, std::uint32_t index, InterfaceEntry* entry) {
    SP_DEVICE_INTERFACE_DATA data{};
    data.cbSize = sizeof data;
    if (!::SetupDiEnumDeviceInterfaces(set, nullptr, AsGuid(class_guid), index, &data)) {
        return false;
    }
    std::memcpy(entry->class_guid, &data.InterfaceClassGuid, sizeof entry->class_guid);
    entry->flags = data.Flags;
    return true;
}

bool InterfaceDetail(void* set, const void* class_guid, std::uint32_t index, char* path,
                     std::uint32_t capacity, std::uint32_t* required, DeviceEntry* device) {
    SP_DEVICE_INTERFACE_DATA data{};
    data.cbSize = sizeof data;
    if (!::SetupDiEnumDeviceInterfaces(set, nullptr, AsGuid(class_guid), index, &data)) {
        return false;
    }
    SP_DEVINFO_DATA info{};
    info.cbSize = sizeof info;
    DWORD needed = 0;
    BOOL ok = FALSE;
    if (path == nullptr || capacity == 0) {
        // With no buffer the system reports failure even though it fills in needed, so a size
        // query returns false with *required set and device untouched.
        ok = ::SetupDiGetDeviceInterfaceDetailA(set, &data, nullptr, 0, &needed,
                                                device != nullptr ? &info : nullptr);
    } else {
        // The system's record is larger than its fixed part says (its size
        // field counts the padding), so it gets a buffer of its own.
        const std::size_t size = kDetailPathOffset + capacity;
        // The storage never gets smaller than the fixed record, whose cbSize is written below. On
        // 64-bit Windows that record is 8 bytes: capacity 1 gives size 5 but storage of 8, while
        // capacity 260 gives 264 for both.
        std::vector<unsigned char> storage(
            size < sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_A) ? sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_A)
                                                              : size);
        auto* detail = reinterpret_cast<SP_DEVICE_INTERFACE_DETAIL_DATA_A*>(storage.data());
        detail->cbSize = sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_A);
        ok = ::SetupDiGetDeviceInterfaceDetailA(set, &data, detail, static_cast<DWORD>(size), &needed,
                                                device != nullptr ? &info : nullptr);
        if (ok) {
            // Copies the whole capacity, not just the string; this stays inside the storage, which
            // holds at least kDetailPathOffset + capacity bytes.
            std::memcpy(path, detail->DevicePath, capacity);
        }
    }
    if (required != nullptr) {
        *required = needed;
    }
    if (ok) {
        CopyDevice(info, device);
    }
    return ok != FALSE;
}

bool DestroyDeviceSet(void* set) {
    return ::SetupDiDestroyDeviceInfoList(set) != FALSE;
}

}  // namespace win::native
