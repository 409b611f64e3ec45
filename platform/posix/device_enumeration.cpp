// Device enumeration as the engine does it on Windows: it loads SETUPAPI.DLL
// at run time, asks for the USB printer interfaces, and reads the path of
// each. Here the library is a handle of the table whose entry points lead to
// the SetupDi calls below, and a device set is a snapshot of the printers
// usb_printers.h finds. Kept apart from finding the printers (libudev) and
// from opening and driving one (create_file.cpp, printer_device.h).
#include "platform/posix/posix_backend.h"

#include <cstddef>
#include <cstring>
#include <new>

#include "platform/posix/no_case.h"
#include "platform/posix/usb_printers.h"
#include "platform/setupapi.h"

namespace win::posix {
namespace {

// SetupAPI's answer to a record whose size field is wrong.
inline constexpr DWORD ERROR_INVALID_USER_BUFFER = 1784;

// SP_DEVICE_INTERFACE_DATA.Flags: the interface is active.
inline constexpr DWORD SPINT_ACTIVE = 0x00000001;

}  // namespace

HMODULE PosixBackend::LoadLibraryA(LPCSTR lpLibFileName) {
    if (lpLibFileName == nullptr || !StartsWithNoCase(lpLibFileName, kSetupApiLibrary) ||
        std::strlen(lpLibFileName) != std::strlen(kSetupApiLibrary)) {
        SetLastError(ERROR_MOD_NOT_FOUND);
        return nullptr;
    }
    auto module = std::make_unique<ModuleObject>();
    module->name = kSetupApiLibrary;
    SetLastError(ERROR_SUCCESS);
    return reinterpret_cast<HMODULE>(Insert(std::move(module)));
}

FARPROC PosixBackend::GetProcAddress(HMODULE hModule, LPCSTR lpProcName) {
    if (Find<ModuleObject>(reinterpret_cast<std::uintptr_t>(hModule)) == nullptr) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    FARPROC proc = SetupApiEntryPoint(lpProcName);
    SetLastError(proc != nullptr ? ERROR_SUCCESS : ERROR_PROC_NOT_FOUND);
    return proc;
}

BOOL PosixBackend::FreeLibrary(HMODULE hLibModule) {
    const auto value = reinterpret_cast<std::uintptr_t>(hLibModule);
    if (Find<ModuleObject>(value) == nullptr) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    Remove(value);
    return TRUE;
}

HDEVINFO PosixBackend::SetupDiGetClassDevsA(const GUID* ClassGuid, LPCSTR Enumerator,
                                            HWND /*hwndParent*/, DWORD Flags) {
    const bool all_classes = (Flags & DIGCF_ALLCLASSES) != 0;
    const bool interfaces = (Flags & DIGCF_DEVICEINTERFACE) != 0;
    if (ClassGuid == nullptr && !all_classes) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_HANDLE_VALUE;
    }
    try {
        auto set = std::make_unique<DeviceSetObject>();
        // USB printer interfaces are the only interfaces known here; any other
        // class, and the setup classes (without DIGCF_DEVICEINTERFACE), make
        // a valid, empty set, as Windows gives for a class without devices.
        // Only present devices are seen, with or without DIGCF_PRESENT.
        if (interfaces && (all_classes || *ClassGuid == GUID_DEVINTERFACE_USBPRINT)) {
            const DWORD error = ScanUsbPrinters(set->members);
            if (error != ERROR_SUCCESS) {
                SetLastError(error);
                return INVALID_HANDLE_VALUE;
            }
            // An enumerator restricts the set: "USB" (the bus) keeps all, a
            // device instance id (USB\VID_0525&PID_A700\SERIAL) keeps its device.
            if (Enumerator != nullptr && *Enumerator != '\0' && !EqualsNoCase(Enumerator, "USB")) {
                std::erase_if(set->members, [Enumerator](const UsbPrinter& printer) {
                    return !EqualsNoCase(Enumerator, InstanceId(printer));
                });
            }
        }
        const std::uintptr_t handle = Insert(std::move(set));
        SetLastError(ERROR_SUCCESS);
        return reinterpret_cast<HDEVINFO>(handle);
    } catch (const std::bad_alloc&) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return INVALID_HANDLE_VALUE;
    }
}

BOOL PosixBackend::SetupDiEnumDeviceInterfaces(HDEVINFO DeviceInfoSet,
                                               SP_DEVINFO_DATA* /*DeviceInfoData*/,
                                               const GUID* InterfaceClassGuid, DWORD MemberIndex,
                                               SP_DEVICE_INTERFACE_DATA* DeviceInterfaceData) {
    // A device information record would restrict the search to one device's
    // interfaces; each member here has exactly one, so it changes nothing.
    const DeviceSetObject* set = Find<DeviceSetObject>(DeviceInfoSet);
    if (set == nullptr) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (DeviceInterfaceData == nullptr ||
        DeviceInterfaceData->cbSize != sizeof(SP_DEVICE_INTERFACE_DATA)) {
        SetLastError(ERROR_INVALID_USER_BUFFER);
        return FALSE;
    }
    if (InterfaceClassGuid == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // Every member is a USB printer interface: there is none of another class.
    if (!(*InterfaceClassGuid == GUID_DEVINTERFACE_USBPRINT) || MemberIndex >= set->members.size()) {
        SetLastError(ERROR_NO_MORE_ITEMS);
        return FALSE;
    }
    DeviceInterfaceData->InterfaceClassGuid = GUID_DEVINTERFACE_USBPRINT;
    DeviceInterfaceData->Flags = SPINT_ACTIVE;
    DeviceInterfaceData->Reserved = MemberIndex;
    SetLastError(ERROR_SUCCESS);
    return TRUE;
}

BOOL PosixBackend::SetupDiGetDeviceInterfaceDetailA(
    HDEVINFO DeviceInfoSet, SP_DEVICE_INTERFACE_DATA* DeviceInterfaceData,
    SP_DEVICE_INTERFACE_DETAIL_DATA_A* DeviceInterfaceDetailData,
    DWORD DeviceInterfaceDetailDataSize, LPDWORD RequiredSize,
    SP_DEVINFO_DATA* /*DeviceInfoData*/) {
    const DeviceSetObject* set = Find<DeviceSetObject>(DeviceInfoSet);
    if (set == nullptr) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (DeviceInterfaceData == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (DeviceInterfaceData->cbSize != sizeof(SP_DEVICE_INTERFACE_DATA)) {
        SetLastError(ERROR_INVALID_USER_BUFFER);
        return FALSE;
    }
    const DWORD index = DeviceInterfaceData->Reserved;
    if (index >= set->members.size()) {
        SetLastError(ERROR_INVALID_PARAMETER);  // no interface of this set
        return FALSE;
    }
    const std::string& path = set->members[index].interface_path;
    constexpr DWORD kFixedSize = sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_A);
    constexpr DWORD kPathOffset = offsetof(SP_DEVICE_INTERFACE_DETAIL_DATA_A, DevicePath);
    const DWORD required = kPathOffset + static_cast<DWORD>(path.size()) + 1;
    if (RequiredSize != nullptr) {
        *RequiredSize = required;
    }

    if (DeviceInterfaceDetailData == nullptr) {
        // Only the size was asked for, and that is what a null record with a
        // zero size means; a size with no record is a caller's mistake.
        SetLastError(DeviceInterfaceDetailDataSize == 0 ? ERROR_INSUFFICIENT_BUFFER
                                                        : ERROR_INVALID_USER_BUFFER);
        return FALSE;
    }
    if (DeviceInterfaceDetailDataSize < kFixedSize ||
        DeviceInterfaceDetailData->cbSize != kFixedSize) {
        SetLastError(ERROR_INVALID_USER_BUFFER);
        return FALSE;
    }
    if (DeviceInterfaceDetailDataSize < required) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
    }
    // The record is DeviceInterfaceDetailDataSize bytes long, far more than
    // its declared one-character path: write through the record's address.
    char* out = reinterpret_cast<char*>(DeviceInterfaceDetailData) + kPathOffset;
    std::memcpy(out, path.c_str(), path.size() + 1);
    SetLastError(ERROR_SUCCESS);
    return TRUE;
}

BOOL PosixBackend::SetupDiDestroyDeviceInfoList(HDEVINFO DeviceInfoSet) {
    const auto value = reinterpret_cast<std::uintptr_t>(DeviceInfoSet);
    if (Find<DeviceSetObject>(value) == nullptr) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    Remove(value);
    SetLastError(ERROR_SUCCESS);
    return TRUE;
}

}  // namespace win::posix
