// Serial and parallel ports and USB printer I/O on Linux. (Being written.)
#include "platform/posix/posix_backend.h"

namespace win::posix {

BOOL PosixBackend::PrepareDevice(FileObject&) { return TRUE; }
BOOL PosixBackend::DeviceRead(FileObject&, unsigned char*, DWORD, LPDWORD, OVERLAPPED*) {
    SetLastError(ERROR_CALL_NOT_IMPLEMENTED);
    return FALSE;
}
BOOL PosixBackend::DeviceWrite(FileObject&, const unsigned char*, DWORD, LPDWORD, OVERLAPPED*) {
    SetLastError(ERROR_CALL_NOT_IMPLEMENTED);
    return FALSE;
}
BOOL PosixBackend::DeviceOverlappedResult(FileObject&, OVERLAPPED*, LPDWORD, BOOL) {
    SetLastError(ERROR_CALL_NOT_IMPLEMENTED);
    return FALSE;
}
BOOL PosixBackend::PurgeComm(HANDLE, DWORD) { SetLastError(ERROR_CALL_NOT_IMPLEMENTED); return FALSE; }
BOOL PosixBackend::SetupComm(HANDLE, DWORD, DWORD) { SetLastError(ERROR_CALL_NOT_IMPLEMENTED); return FALSE; }
BOOL PosixBackend::GetCommState(HANDLE, DCB*) { SetLastError(ERROR_CALL_NOT_IMPLEMENTED); return FALSE; }
BOOL PosixBackend::SetCommState(HANDLE, DCB*) { SetLastError(ERROR_CALL_NOT_IMPLEMENTED); return FALSE; }
BOOL PosixBackend::GetCommTimeouts(HANDLE, COMMTIMEOUTS*) { SetLastError(ERROR_CALL_NOT_IMPLEMENTED); return FALSE; }
BOOL PosixBackend::SetCommTimeouts(HANDLE, COMMTIMEOUTS*) { SetLastError(ERROR_CALL_NOT_IMPLEMENTED); return FALSE; }
BOOL PosixBackend::ClearCommError(HANDLE, LPDWORD, COMSTAT*) { SetLastError(ERROR_CALL_NOT_IMPLEMENTED); return FALSE; }

}  // namespace win::posix
