// Device enumeration as the USB link does it: SETUPAPI.DLL loaded at run
// time, its entry points, and device sets that list the scripted USB printer
// interfaces; each step can be made to fail.
#include "tests/fake/fake_backend.h"

#include <cstring>

#include "platform/setupapi.h"

namespace kivo::test {

using namespace win;

// Serves the SetupAPI sequence from scripted data: load the library, fetch its entry points, open
// a device set, enumerate interfaces, read each path, then destroy the set and free the library.
// Modules and device sets are entries in handles_, told apart by kind, and a handle of the wrong
// kind is refused. loaded_modules_ and device_sets_ go up on open and down on release, so a
// nonzero count means something is still held. Interfaces are read from usb_interfaces at each
// call, not from a copy in the set.
HMODULE FakeBackend::LoadLibraryA(LPCSTR lpLibFileName) {
    const std::string name = lpLibFileName != nullptr ? lpLibFileName : "";
    Record("LoadLibraryA", name, {});
    // The name must match exactly, including case; another library is reported as not found.
    if (!setupapi_present || name != kSetupApiLibrary) {
        SetLastError(ERROR_MOD_NOT_FOUND);
        return nullptr;
    }
    Object object;
    object.kind = ObjectKind::Module;
    object.name = name;
    ++loaded_modules_;
    return reinterpret_cast<HMODULE>(NewHandle(std::move(object)));
}

FARPROC FakeBackend::GetProcAddress(HMODULE hModule, LPCSTR lpProcName) {
    const std::string name = lpProcName != nullptr ? lpProcName : "";
    Record("GetProcAddress", name, {reinterpret_cast<std::uintptr_t>(hModule)});
    if (Find(reinterpret_cast<HANDLE>(hModule), ObjectKind::Module) == nullptr) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    // A single entry point can be made missing, so a test can drive the caller's handling of an
    // incomplete library.
    if (name == setupapi_missing_entry) {
        SetLastError(ERROR_PROC_NOT_FOUND);
        return nullptr;
    }
    return SetupApiEntryPoint(name.c_str());
}

BOOL FakeBackend::FreeLibrary(HMODULE hLibModule) {
    Record("FreeLibrary", "", {reinterpret_cast<std::uintptr_t>(hLibModule)});
    // Looked up directly instead of through Find because erasing needs the iterator. The kind test
    // keeps a device set from being erased here and upsetting both counts.
    auto it = handles_.find(reinterpret_cast<std::uintptr_t>(hLibModule));
    if (it == handles_.end() || it->second.kind != ObjectKind::Module) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    handles_.erase(it);
    --loaded_modules_;
    return TRUE;
}

HDEVINFO FakeBackend::SetupDiGetClassDevsA(const GUID* ClassGuid, LPCSTR Enumerator,
                                           HWND hwndParent, DWORD Flags) {
    Record("SetupDiGetClassDevsA", "",
           {ClassGuid != nullptr && *ClassGuid == GUID_DEVINTERFACE_USBPRINT ? 1u : 0u,
            reinterpret_cast<std::uintptr_t>(Enumerator), reinterpret_cast<std::uintptr_t>(hwndParent),
            Flags});
    if (class_devs_fail) {
        SetLastError(ERROR_INVALID_PARAMETER);
        // Failure is INVALID_HANDLE_VALUE here, not null as in LoadLibraryA.
        return INVALID_HANDLE_VALUE;
    }
    Object object;
    object.kind = ObjectKind::DeviceSet;
    object.name = "device set";
    ++device_sets_;
    return NewHandle(std::move(object));
}

BOOL FakeBackend::SetupDiEnumDeviceInterfaces(HDEVINFO DeviceInfoSet, SP_DEVINFO_DATA* DeviceInfoData,
                                              const GUID* InterfaceClassGuid, DWORD MemberIndex,
                                              SP_DEVICE_INTERFACE_DATA* DeviceInterfaceData) {
    Record("SetupDiEnumDeviceInterfaces", "",
           {reinterpret_cast<std::uintptr_t>(DeviceInfoData),
            InterfaceClassGuid != nullptr && *InterfaceClassGuid == GUID_DEVINTERFACE_USBPRINT ? 1u : 0u,
            MemberIndex, DeviceInterfaceData != nullptr ? DeviceInterfaceData->cbSize : 0});
    if (Find(DeviceInfoSet, ObjectKind::DeviceSet) == nullptr) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (DeviceInterfaceData == nullptr || DeviceInterfaceData->cbSize != sizeof(SP_DEVICE_INTERFACE_DATA)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // Ends the caller's loop: with two working interfaces, indexes 0 and 1 are answered and 2
    // gives ERROR_NO_MORE_ITEMS. A scripted enum_fails gives a different error, so a failed entry
    // can be told from the end of the list.
    if (MemberIndex >= usb_interfaces.size()) {
        SetLastError(ERROR_NO_MORE_ITEMS);
        return FALSE;
    }
    if (usb_interfaces[MemberIndex].enum_fails) {
        SetLastError(ERROR_GEN_FAILURE);
        return FALSE;
    }
    DeviceInterfaceData->InterfaceClassGuid = GUID_DEVINTERFACE_USBPRINT;
    DeviceInterfaceData->Flags = 1;
    // Carries the index to SetupDiGetDeviceInterfaceDetailA, which picks the interface by it, so
    // the caller must pass the structure on unchanged.
    DeviceInterfaceData->Reserved = MemberIndex;
    return TRUE;
}

BOOL FakeBackend::SetupDiGetDeviceInterfaceDetailA(HDEVINFO DeviceInfoSet,
                                                   SP_DEVICE_INTERFACE_DATA* DeviceInterfaceData,
                                                   SP_DEVICE_INTERFACE_DETAIL_DATA_A* Detail,
                                                   DWORD DetailSize, LPDWORD RequiredSize,
                                                   SP_DEVINFO_DATA* DeviceInfoData) {
    Record("SetupDiGetDeviceInterfaceDetailA", "",
           {reinterpret_cast<std::uintptr_t>(Detail), DetailSize,
            Detail != nullptr ? Detail->cbSize : 0, reinterpret_cast<std::uintptr_t>(DeviceInfoData)});
    if (Find(DeviceInfoSet, ObjectKind::DeviceSet) == nullptr || DeviceInterfaceData == nullptr ||
        DeviceInterfaceData->Reserved >= usb_interfaces.size()) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    const FakeUsbInterface& usb = usb_interfaces[DeviceInterfaceData->Reserved];
    // The 4 bytes are the cbSize field before the path, the 1 is the closing null: a path of 20
    // characters needs 25.
    const DWORD required = static_cast<DWORD>(4 + usb.path.size() + 1);
    if (RequiredSize != nullptr) {
        *RequiredSize = required;
    }
    // A first call without a buffer fails by design, with the size already in RequiredSize. This
    // comes before detail_fails, so a scripted failure strikes the second call, once the caller
    // has its buffer.
    if (Detail == nullptr) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
    }
    if (usb.detail_fails) {
        SetLastError(ERROR_GEN_FAILURE);
        return FALSE;
    }
    // cbSize must be the fixed structure size, however long the buffer is; that length is checked
    // separately through DetailSize.
    if (Detail->cbSize != sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_A)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (DetailSize < required) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
    }
    char* path = reinterpret_cast<char*>(Detail) + 4;
    std::memcpy(path, usb.path.c_str(), usb.path.size() + 1);
    return TRUE;
}

BOOL FakeBackend::SetupDiDestroyDeviceInfoList(HDEVINFO DeviceInfoSet) {
    Record("SetupDiDestroyDeviceInfoList", "", {reinterpret_cast<std::uintptr_t>(DeviceInfoSet)});
    auto it = handles_.find(reinterpret_cast<std::uintptr_t>(DeviceInfoSet));
    if (it == handles_.end() || it->second.kind != ObjectKind::DeviceSet) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    handles_.erase(it);
    --device_sets_;
    return TRUE;
}

}  // namespace kivo::test
