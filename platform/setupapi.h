// The SetupAPI entry points as a program finds them in the library it loaded
// at run time: their types, and the functions that GetProcAddress hands out
// for their names. Each leads to the backend installed at the time of the call.
#pragma once

#include "platform/win_types.h"

namespace win {

using PFN_SetupDiGetClassDevsA = HDEVINFO (*)(const GUID*, LPCSTR, HWND, DWORD);
using PFN_SetupDiEnumDeviceInterfaces = BOOL (*)(HDEVINFO, SP_DEVINFO_DATA*, const GUID*, DWORD,
                                                 SP_DEVICE_INTERFACE_DATA*);
using PFN_SetupDiGetDeviceInterfaceDetailA = BOOL (*)(HDEVINFO, SP_DEVICE_INTERFACE_DATA*,
                                                      SP_DEVICE_INTERFACE_DETAIL_DATA_A*, DWORD,
                                                      LPDWORD, SP_DEVINFO_DATA*);
using PFN_SetupDiDestroyDeviceInfoList = BOOL (*)(HDEVINFO);

// The file name of the library, as programs ask for it.
inline constexpr const char* kSetupApiLibrary = "SETUPAPI.DLL";

// The entry point of that name in the library, or null. Backends answer
// GetProcAddress with these.
FARPROC SetupApiEntryPoint(const char* name);

}  // namespace win
