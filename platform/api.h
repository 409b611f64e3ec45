// The platform calls, shaped like their Windows namesakes. Each goes to the
// backend installed now (backend.h).
#pragma once

#include "platform/backend.h"

namespace win {

// The backend is looked up anew at each call, so a handle has to be used while the backend that
// made it is still installed. By the Windows contract a failure gives INVALID_HANDLE_VALUE, not
// null.
inline HANDLE CreateFileA(LPCSTR lpFileName, DWORD dwDesiredAccess, DWORD dwShareMode,
                          void* lpSecurityAttributes, DWORD dwCreationDisposition,
                          DWORD dwFlagsAndAttributes, HANDLE hTemplateFile) {
    return CurrentBackend().CreateFileA(lpFileName, dwDesiredAccess, dwShareMode,
                                        lpSecurityAttributes, dwCreationDisposition,
                                        dwFlagsAndAttributes, hTemplateFile);
}

// In the Windows contract an overlapped read may return FALSE with ERROR_IO_PENDING, which is not
// a failure. The buffer and the OVERLAPPED must then stay alive until the read completes.
inline BOOL ReadFile(HANDLE hFile, LPVOID lpBuffer, DWORD nNumberOfBytesToRead,
                     LPDWORD lpNumberOfBytesRead, OVERLAPPED* lpOverlapped) {
    return CurrentBackend().ReadFile(hFile, lpBuffer, nNumberOfBytesToRead,
                                     lpNumberOfBytesRead, lpOverlapped);
}

inline BOOL WriteFile(HANDLE hFile, LPCVOID lpBuffer, DWORD nNumberOfBytesToWrite,
                      LPDWORD lpNumberOfBytesWritten, OVERLAPPED* lpOverlapped) {
    return CurrentBackend().WriteFile(hFile, lpBuffer, nNumberOfBytesToWrite,
                                      lpNumberOfBytesWritten, lpOverlapped);
}

// Finishes what an overlapped ReadFile or WriteFile began. On Windows, bWait TRUE blocks until the
// transfer ends, while FALSE fails with ERROR_IO_INCOMPLETE if it is still under way.
inline BOOL GetOverlappedResult(HANDLE hFile, OVERLAPPED* lpOverlapped,
                                LPDWORD lpNumberOfBytesTransferred, BOOL bWait) {
    return CurrentBackend().GetOverlappedResult(hFile, lpOverlapped, lpNumberOfBytesTransferred,
                                                bWait);
}

// Windows reports failure here with null, unlike CreateFileA.
inline HANDLE CreateEventA(void* lpEventAttributes, BOOL bManualReset, BOOL bInitialState,
                           LPCSTR lpName) {
    return CurrentBackend().CreateEventA(lpEventAttributes, bManualReset, bInitialState, lpName);
}

inline BOOL PurgeComm(HANDLE hFile, DWORD dwFlags) {
    return CurrentBackend().PurgeComm(hFile, dwFlags);
}

inline BOOL SetupComm(HANDLE hFile, DWORD dwInQueue, DWORD dwOutQueue) {
    return CurrentBackend().SetupComm(hFile, dwInQueue, dwOutQueue);
}

inline BOOL GetCommState(HANDLE hFile, DCB* lpDCB) {
    return CurrentBackend().GetCommState(hFile, lpDCB);
}

// Sets the whole DCB, so the usual order is GetCommState, change the fields wanted, then this
// call; the other line settings then keep their values.
inline BOOL SetCommState(HANDLE hFile, DCB* lpDCB) {
    return CurrentBackend().SetCommState(hFile, lpDCB);
}

inline BOOL GetCommTimeouts(HANDLE hFile, COMMTIMEOUTS* lpCommTimeouts) {
    return CurrentBackend().GetCommTimeouts(hFile, lpCommTimeouts);
}

inline BOOL SetCommTimeouts(HANDLE hFile, COMMTIMEOUTS* lpCommTimeouts) {
    return CurrentBackend().SetCommTimeouts(hFile, lpCommTimeouts);
}

inline BOOL ClearCommError(HANDLE hFile, LPDWORD lpErrors, COMSTAT* lpStat) {
    return CurrentBackend().ClearCommError(hFile, lpErrors, lpStat);
}

// Windows expects the caller to fill in the structure's size member before the call.
inline BOOL GetVersionExA(OSVERSIONINFOA* lpVersionInformation) {
    return CurrentBackend().GetVersionExA(lpVersionInformation);
}

inline HMODULE LoadLibraryA(LPCSTR lpLibFileName) {
    return CurrentBackend().LoadLibraryA(lpLibFileName);
}

// The result must be cast to the function's true signature before use, and is valid only while the
// library stays loaded.
inline FARPROC GetProcAddress(HMODULE hModule, LPCSTR lpProcName) {
    return CurrentBackend().GetProcAddress(hModule, lpProcName);
}

inline BOOL FreeLibrary(HMODULE hLibModule) {
    return CurrentBackend().FreeLibrary(hLibModule);
}

inline LRESULT SendMessageA(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam) {
    return CurrentBackend().SendMessageA(hWnd, Msg, wParam, lParam);
}

// Starts the sockets support of the process; 0 on success.
inline int WSAStartup(WORD wVersionRequested) {
    return CurrentBackend().WSAStartup(wVersionRequested);
}

// Plain arithmetic that needs no backend. The first argument lands in the low byte: MAKEWORD(2, 1)
// is 0x0102.
inline constexpr WORD MAKEWORD(BYTE low, BYTE high) {
    return static_cast<WORD>(low | (high << 8));
}

// Reads the same error value as GetLastError, so it must be fetched before another call can
// overwrite it.
inline int WSAGetLastError() {
    return static_cast<int>(CurrentBackend().GetLastError());
}

// Returns the low 32 bits; the high ones go through the pointer. A file of 5 GiB gives 0x40000000
// and a high part of 1.
inline DWORD GetFileSize(HANDLE hFile, LPDWORD lpFileSizeHigh) {
    return CurrentBackend().GetFileSize(hFile, lpFileSizeHigh);
}

inline BOOL FlushFileBuffers(HANDLE hFile) {
    return CurrentBackend().FlushFileBuffers(hFile);
}

inline DWORD SetFilePointer(HANDLE hFile, LONG lDistanceToMove, PLONG lpDistanceToMoveHigh,
                            DWORD dwMoveMethod) {
    return CurrentBackend().SetFilePointer(hFile, lDistanceToMove, lpDistanceToMoveHigh,
                                           dwMoveMethod);
}

inline BOOL CloseHandle(HANDLE hObject) {
    return CurrentBackend().CloseHandle(hObject);
}

inline void Sleep(DWORD dwMilliseconds) {
    CurrentBackend().Sleep(dwMilliseconds);
}

// The Windows counter wraps after about 49.7 days. Unsigned subtraction of two readings still
// holds across the wrap: 0x10 - 0xFFFFFFF0 is 0x20, or 32 ms.
inline DWORD GetTickCount() {
    return CurrentBackend().GetTickCount();
}

inline void GetLocalTime(SYSTEMTIME* lpSystemTime) {
    CurrentBackend().GetLocalTime(lpSystemTime);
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
