/*
 * Turns the name of a SetupAPI call into a plain function pointer that leads to the matching
 * member function of the backend. SetupApiEntryPoint picks one of the stateless forwarders in the
 * unnamed namespace. Each forwarder asks CurrentBackend() anew when it is called, so a pointer
 * fetched earlier follows a later change of backend.
 */
#include "platform/setupapi.h"

#include <cstring>

#include "platform/backend.h"

namespace win {
namespace {

HDEVINFO GetClassDevs(const GUID* guid, LPCSTR enumerator, HWND parent, DWORD flags) {
    return CurrentBackend().SetupDiGetClassDevsA(guid, enumerator, parent, flags);
}

BOOL EnumDeviceInterfaces(HDEVINFO set, SP_DEVINFO_DATA* info, const GUID* guid, DWORD index,
                          SP_DEVICE_INTERFACE_DATA* data) {
    return CurrentBackend().SetupDiEnumDeviceInterfaces(set, info, guid, index, data);
}

BOOL GetDeviceInterfaceDetail(HDEVINFO set, SP_DEVICE_INTERFACE_DATA* data,
                              SP_DEVICE_INTERFACE_DETAIL_DATA_A* detail, DWORD size,
                              LPDWORD required, SP_DEVINFO_DATA* info) {
    return CurrentBackend().SetupDiGetDeviceInterfaceDetailA(set, data, detail, size, required,
                                                             info);
}

BOOL DestroyDeviceInfoList(HDEVINFO set) {
    return CurrentBackend().SetupDiDestroyDeviceInfoList(set);
}

}  // namespace

FARPROC SetupApiEntryPoint(const char* name) {
    if (name == nullptr) {
        return nullptr;
    }
    // The comparison is exact, case included, so another spelling ends at the null below. The cast
    // drops the signature: a caller must cast back to the PFN_ type of the same name before
    // calling.
    if (std::strcmp(name, "SetupDiGetClassDevsA") == 0) {
        return reinterpret_cast<FARPROC>(&GetClassDevs);
    }
    if (std::strcmp(name, "SetupDiEnumDeviceInterfaces") == 0) {
        return reinterpret_cast<FARPROC>(&EnumDeviceInterfaces);
    }
    if (std::strcmp(name, "SetupDiGetDeviceInterfaceDetailA") == 0) {
        return reinterpret_cast<FARPROC>(&GetDeviceInterfaceDetail);
    }
    if (std::strcmp(name, "SetupDiDestroyDeviceInfoList") == 0) {
        return reinterpret_cast<FARPROC>(&DestroyDeviceInfoList);
    }
    return nullptr;
}

}  // namespace win
