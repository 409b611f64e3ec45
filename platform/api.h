// The platform calls, shaped like their Windows namesakes. Each goes to the
// backend installed now (backend.h).
#pragma once

#include "platform/backend.h"

namespace win {

inline HANDLE CreateFileA(LPCSTR lpFileName, DWORD dwDesiredAccess, DWORD dwShareMode,
                          void* lpSecurityAttributes, DWORD dwCreationDisposition,
                          DWORD dwFlagsAndAttributes, HANDLE hTemplateFile) {
    return CurrentBackend().CreateFileA(lpFileName, dwDesiredAccess, dwShareMode,
                                        lpSecurityAttributes, dwCreationDisposition,
                                        dwFlagsAndAttributes, hTemplateFile);
}

inline BOOL ReadFile(HANDLE hFile, LPVOID lpBuffer, DWORD nNumberOfBytesToRead,
                     LPDWORD lpNumberOfBytesRead, OVERLAPPED* lpOverlapped) {
    return CurrentBackend().ReadFile(hFile, lpBuffer, nNumberOfBytesToRead,
                                     lpNumberOfBytesRead, lpOverlapped);
}

inline DWORD GetFileSize(HANDLE hFile, LPDWORD lpFileSizeHigh) {
    return CurrentBackend().GetFileSize(hFile, lpFileSizeHigh);
}

inline BOOL CloseHandle(HANDLE hObject) {
    return CurrentBackend().CloseHandle(hObject);
}

inline void Sleep(DWORD dwMilliseconds) {
    CurrentBackend().Sleep(dwMilliseconds);
}

inline DWORD GetTickCount() {
    return CurrentBackend().GetTickCount();
}

// The C run-time's generator: never seeded, the same sequence in every run.
inline int rand() {
    return CurrentBackend().rand();
}

inline DWORD GetLastError() {
    return CurrentBackend().GetLastError();
}

inline void SetLastError(DWORD dwErrCode) {
    CurrentBackend().SetLastError(dwErrCode);
}

}  // namespace win
