// USB printer enumeration on Linux through libudev. (Being written.)
#include "platform/posix/posix_backend.h"
#include "platform/posix/usb_printers.h"

namespace win::posix {

// Presents a system without USB printers: the printer list and the device node come back empty.
// Each SetupDi call takes no notice of its arguments, sets ERROR_CALL_NOT_IMPLEMENTED as the last
// error and returns its failure value.
std::vector<UsbPrinter> EnumerateUsbPrinters() { return {}; }

std::string PosixBackend::UsbDeviceNode(const std::string&) { return {}; }

HDEVINFO PosixBackend::SetupDiGetClassDevsA(const GUID*, LPCSTR, HWND, DWORD) {
    SetLastError(ERROR_CALL_NOT_IMPLEMENTED);
    // Failure here is INVALID_HANDLE_VALUE, not null, so a null test on the result would take it
    // for a valid set.
    return INVALID_HANDLE_VALUE;
}
BOOL PosixBackend::SetupDiEnumDeviceInterfaces(HDEVINFO, SP_DEVINFO_DATA*, const GUID*, DWORD,
                                               SP_DEVICE_INTERFACE_DATA*) {
    SetLastError(ERROR_CALL_NOT_IMPLEMENTED);
    return FALSE;
}
BOOL PosixBackend::SetupDiGetDeviceInterfaceDetailA(HDEVINFO, SP_DEVICE_INTERFACE_DATA*,
                                                    SP_DEVICE_INTERFACE_DETAIL_DATA_A*, DWORD,
                                                    LPDWORD, SP_DEVINFO_DATA*) {
    SetLastError(ERROR_CALL_NOT_IMPLEMENTED);
    return FALSE;
}
BOOL PosixBackend::SetupDiDestroyDeviceInfoList(HDEVINFO) {
    SetLastError(ERROR_CALL_NOT_IMPLEMENTED);
    return FALSE;
}

}  // namespace win::posix
