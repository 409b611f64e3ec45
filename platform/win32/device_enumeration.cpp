// SETUPAPI.DLL: the system's library is loaded, but the entry points handed
// out for it are ours (platform/setupapi.h), since the engine calls them with
// our records; they lead back here, where the system's functions are called
// and the records converted. Our interface record names its entry by index
// where the system's holds a pointer, so the details of an entry are asked
// for by finding it again.
#include <cstring>

#include "platform/setupapi.h"
#include "platform/win32/native_setupapi.h"
#include "platform/win32/win32_backend.h"

namespace win::win32 {
namespace {

// The system's answer to a record whose size field is not its own.
constexpr DWORD ERROR_INVALID_USER_BUFFER = 1784;

static_assert(offsetof(SP_DEVICE_INTERFACE_DETAIL_DATA_A, DevicePath) == native::kDetailPathOffset);
static_assert(sizeof(GUID) == sizeof(native::InterfaceEntry::class_guid));

void CopyDevice(const native::DeviceEntry& from, SP_DEVINFO_DATA* to) {
    if (to != nullptr) {
        std::memcpy(&to->ClassGuid, from.class_guid, sizeof to->ClassGuid);
        to->DevInst = from.instance;
        to->Reserved = 0;
    }
}

}  // namespace

HMODULE Win32Backend::LoadLibraryA(LPCSTR lpLibFileName) {
    return Kept(static_cast<HMODULE>(native::LoadLibraryNamed(lpLibFileName)));
}

FARPROC Win32Backend::GetProcAddress(HMODULE hModule, LPCSTR lpProcName) {
    // Only SETUPAPI.DLL has entry points that take our records.
    if (!native::IsSetupApi(hModule)) {
        SetLastError(hModule == nullptr ? ERROR_INVALID_HANDLE : ERROR_PROC_NOT_FOUND);
        return nullptr;
    }
    FARPROC entry = SetupApiEntryPoint(lpProcName);
    SetLastError(entry != nullptr ? ERROR_SUCCESS : ERROR_PROC_NOT_FOUND);
    return entry;
}

BOOL Win32Backend::FreeLibrary(HMODULE hLibModule) {
    return Kept(native::ReleaseLibrary(hLibModule) ? TRUE : FALSE);
}

HDEVINFO Win32Backend::SetupDiGetClassDevsA(const GUID* ClassGuid, LPCSTR Enumerator,
                                            HWND hwndParent, DWORD Flags) {
    return Kept(native::GetDeviceSet(ClassGuid, Enumerator, hwndParent, Flags));
}

BOOL Win32Backend::SetupDiEnumDeviceInterfaces(HDEVINFO DeviceInfoSet,
                                               SP_DEVINFO_DATA* DeviceInfoData,
                                               const GUID* InterfaceClassGuid, DWORD MemberIndex,
                                               SP_DEVICE_INTERFACE_DATA* DeviceInterfaceData) {
    if (DeviceInfoData != nullptr) {
        // A filter by device: our device record cannot name the system's
        // element (it lacks the pointer the system keeps in it).
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (DeviceInterfaceData == nullptr ||
        DeviceInterfaceData->cbSize != sizeof(SP_DEVICE_INTERFACE_DATA)) {
        SetLastError(ERROR_INVALID_USER_BUFFER);
        return FALSE;
    }
    native::InterfaceEntry entry{};
    if (!native::EnumInterface(DeviceInfoSet, InterfaceClassGuid, MemberIndex, &entry)) {
        return Kept(FALSE);
    }
    std::memcpy(&DeviceInterfaceData->InterfaceClassGuid, entry.class_guid,
                sizeof DeviceInterfaceData->InterfaceClassGuid);
    DeviceInterfaceData->Flags = entry.flags;
    DeviceInterfaceData->Reserved = MemberIndex;
    return Kept(TRUE);
}

BOOL Win32Backend::SetupDiGetDeviceInterfaceDetailA(
    HDEVINFO DeviceInfoSet, SP_DEVICE_INTERFACE_DATA* DeviceInterfaceData,
    SP_DEVICE_INTERFACE_DETAIL_DATA_A* DeviceInterfaceDetailData,
    DWORD DeviceInterfaceDetailDataSize, LPDWORD RequiredSize, SP_DEVINFO_DATA* DeviceInfoData) {
    if (DeviceInterfaceData == nullptr ||
        DeviceInterfaceData->cbSize != sizeof(SP_DEVICE_INTERFACE_DATA) ||
        (DeviceInfoData != nullptr && DeviceInfoData->cbSize != sizeof(SP_DEVINFO_DATA))) {
        SetLastError(ERROR_INVALID_USER_BUFFER);
        return FALSE;
    }
    char* path = nullptr;
    DWORD capacity = 0;
    if (DeviceInterfaceDetailData != nullptr) {
        if (DeviceInterfaceDetailData->cbSize != sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_A) ||
            DeviceInterfaceDetailDataSize < sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_A)) {
            SetLastError(ERROR_INVALID_USER_BUFFER);
            return FALSE;
        }
        path = DeviceInterfaceDetailData->DevicePath;
        capacity = DeviceInterfaceDetailDataSize - static_cast<DWORD>(native::kDetailPathOffset);
    } else if (DeviceInterfaceDetailDataSize != 0) {
        SetLastError(ERROR_INVALID_USER_BUFFER);
        return FALSE;
    }
    // The size the system reports counts the size field and the path, as
    // ours does: the path begins at the same place in both records.
    DWORD required = 0;
    native::DeviceEntry device{};
    const bool ok = native::InterfaceDetail(
        DeviceInfoSet, &DeviceInterfaceData->InterfaceClassGuid, DeviceInterfaceData->Reserved,
        path, capacity, &required, DeviceInfoData != nullptr ? &device : nullptr);
    KeepError();
    if (RequiredSize != nullptr) {
        *RequiredSize = required;
    }
    if (ok) {
        CopyDevice(device, DeviceInfoData);
    }
    return ok ? TRUE : FALSE;
}

BOOL Win32Backend::SetupDiDestroyDeviceInfoList(HDEVINFO DeviceInfoSet) {
    return Kept(native::DestroyDeviceSet(DeviceInfoSet) ? TRUE : FALSE);
}

}  // namespace win::win32
