// The comm calls: forwarded, the line settings converted field by field (both
// records keep their switches in bit fields), the time-outs as they are.
#include <cstddef>

#include "platform/win32/native_comm.h"
#include "platform/win32/win32_backend.h"

namespace win::win32 {

// GetCommTimeouts and SetCommTimeouts pass the caller's record to the native side without
// converting it, so its layout must agree exactly. The five 4-byte fields start at 0, 4, 8, 12 and
// 16; a field moved or resized stops the build here instead of setting the wrong time-out.
static_assert(sizeof(COMMTIMEOUTS) == native::kCommTimeoutsSize);
static_assert(offsetof(COMMTIMEOUTS, ReadIntervalTimeout) == 0);
static_assert(offsetof(COMMTIMEOUTS, ReadTotalTimeoutMultiplier) == 4);
static_assert(offsetof(COMMTIMEOUTS, ReadTotalTimeoutConstant) == 8);
static_assert(offsetof(COMMTIMEOUTS, WriteTotalTimeoutMultiplier) == 12);
static_assert(offsetof(COMMTIMEOUTS, WriteTotalTimeoutConstant) == 16);

BOOL Win32Backend::PurgeComm(HANDLE hFile, DWORD dwFlags) {
    return Kept(native::Purge(hFile, dwFlags) ? TRUE : FALSE);
}

BOOL Win32Backend::SetupComm(HANDLE hFile, DWORD dwInQueue, DWORD dwOutQueue) {
    return Kept(native::SetQueues(hFile, dwInQueue, dwOutQueue) ? TRUE : FALSE);
}

BOOL Win32Backend::GetCommState(HANDLE hFile, DCB* lpDCB) {
    // Null is turned away before any native call, so the error is set here directly and does not
    // pass through Kept.
    if (lpDCB == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // The settings are read into a local record first, so the caller's DCB stays unchanged when
    // the native call fails.
    native::LineSettings s{};
    if (!native::GetLine(hFile, &s)) {
        return Kept(FALSE);
    }
    DCB& d = *lpDCB;
    d.DCBlength = sizeof(DCB);
    d.BaudRate = s.baud_rate;
    // The masks fit each value to the width of its bit field. DTR and RTS control have four modes
    // and need two bits: 3 & 3u stays 3, while 3 & 1u would turn it into mode 1.
    d.fBinary = s.binary & 1u;
    d.fParity = s.parity_check & 1u;
    d.fOutxCtsFlow = s.outx_cts_flow & 1u;
    d.fOutxDsrFlow = s.outx_dsr_flow & 1u;
    d.fDtrControl = s.dtr_control & 3u;
    d.fDsrSensitivity = s.dsr_sensitivity & 1u;
    d.fTXContinueOnXoff = s.tx_continue_on_xoff & 1u;
    d.fOutX = s.out_x & 1u;
    d.fInX = s.in_x & 1u;
    d.fErrorChar = s.error_char_on & 1u;
    d.fNull = s.null_stripping & 1u;
    d.fRtsControl = s.rts_control & 3u;
    d.fAbortOnError = s.abort_on_error & 1u;
    d.XonLim = s.xon_limit;
    d.XoffLim = s.xoff_limit;
    d.ByteSize = s.byte_size;
    d.Parity = s.parity;
    d.StopBits = s.stop_bits;
    d.XonChar = s.xon_char;
    d.XoffChar = s.xoff_char;
    d.ErrorChar = s.error_char;
    d.EofChar = s.eof_char;
    d.EvtChar = s.event_char;
    return Kept(TRUE);
}

BOOL Win32Backend::SetCommState(HANDLE hFile, DCB* lpDCB) {
    if (lpDCB == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    const DCB& d = *lpDCB;
    // DCBlength is not read from the caller's record. No masks are needed in this direction, as a
    // bit field cannot hold more than its width.
    native::LineSettings s{};
    s.baud_rate = d.BaudRate;
    s.binary = d.fBinary;
    s.parity_check = d.fParity;
    s.outx_cts_flow = d.fOutxCtsFlow;
    s.outx_dsr_flow = d.fOutxDsrFlow;
    s.dtr_control = d.fDtrControl;
    s.dsr_sensitivity = d.fDsrSensitivity;
    s.tx_continue_on_xoff = d.fTXContinueOnXoff;
    s.out_x = d.fOutX;
    s.in_x = d.fInX;
    s.error_char_on = d.fErrorChar;
    s.null_stripping = d.fNull;
    s.rts_control = d.fRtsControl;
    s.abort_on_error = d.fAbortOnError;
    s.xon_limit = d.XonLim;
    s.xoff_limit = d.XoffLim;
    s.byte_size = d.ByteSize;
    s.parity = d.Parity;
    s.stop_bits = d.StopBits;
    s.xon_char = d.XonChar;
    s.xoff_char = d.XoffChar;
    s.error_char = d.ErrorChar;
    s.eof_char = d.EofChar;
    s.event_char = d.EvtChar;
    return Kept(native::SetLine(hFile, s) ? TRUE : FALSE);
}

BOOL Win32Backend::GetCommTimeouts(HANDLE hFile, COMMTIMEOUTS* lpCommTimeouts) {
    return Kept(native::GetTimeouts(hFile, lpCommTimeouts) ? TRUE : FALSE);
}

BOOL Win32Backend::SetCommTimeouts(HANDLE hFile, COMMTIMEOUTS* lpCommTimeouts) {
    return Kept(native::SetTimeouts(hFile, lpCommTimeouts) ? TRUE : FALSE);
}

BOOL Win32Backend::ClearCommError(HANDLE hFile, LPDWORD lpErrors, COMSTAT* lpStat) {
    native::CommStatus status{};
    // The native status is requested only if the caller wants a COMSTAT. On failure the caller's
    // COMSTAT is left as it was.
    if (!native::ClearErrors(hFile, lpErrors, lpStat != nullptr ? &status : nullptr)) {
        return Kept(FALSE);
    }
    // The record is cleared as a whole before the copy, so whatever has no assignment below reads
    // as zero.
    if (lpStat != nullptr) {
        *lpStat = COMSTAT{};
        lpStat->fCtsHold = status.cts_hold;
        lpStat->fDsrHold = status.dsr_hold;
        lpStat->fRlsdHold = status.rlsd_hold;
        lpStat->fXoffHold = status.xoff_hold;
        lpStat->fXoffSent = status.xoff_sent;
        lpStat->fEof = status.eof;
        lpStat->fTxim = status.txim;
        lpStat->cbInQue = status.in_queue;
        lpStat->cbOutQue = status.out_queue;
    }
    return Kept(TRUE);
}

}  // namespace win::win32
