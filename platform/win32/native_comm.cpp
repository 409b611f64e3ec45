/*
 * Passes serial port calls to Windows and converts between the system's records and the plain ones
 * of the header. Line settings and status are copied through local system records, while the
 * time-outs go through as the caller's own memory, which the checks below make possible. A call
 * that fails returns false and leaves the reason in the system's last error. SetLine replaces the
 * complete line state, so a caller who wants to change one setting should start from what GetLine
 * returned.
 */
#include "platform/win32/native_comm.h"

#include <windows.h>

#include <cstddef>

namespace win::native {

// GetTimeouts and SetTimeouts cast the caller's memory to COMMTIMEOUTS, so a different size or
// field order would mix up the time-outs or write past the record.
static_assert(sizeof(COMMTIMEOUTS) == kCommTimeoutsSize);
static_assert(offsetof(COMMTIMEOUTS, ReadIntervalTimeout) == 0);
static_assert(offsetof(COMMTIMEOUTS, ReadTotalTimeoutMultiplier) == 4);
static_assert(offsetof(COMMTIMEOUTS, ReadTotalTimeoutConstant) == 8);
static_assert(offsetof(COMMTIMEOUTS, WriteTotalTimeoutMultiplier) == 12);
static_assert(offsetof(COMMTIMEOUTS, WriteTotalTimeoutConstant) == 16);

bool Purge(void* handle, std::uint32_t flags) {
    return ::PurgeComm(handle, flags) != FALSE;
}

bool SetQueues(void* handle, std::uint32_t in_queue, std::uint32_t out_queue) {
    return ::SetupComm(handle, in_queue, out_queue) != FALSE;
}

bool GetLine(void* handle, LineSettings* settings) {
    DCB dcb{};
    // The system expects the record's length to be filled in before the call.
    dcb.DCBlength = sizeof dcb;
    // On failure the caller's settings stay untouched, as they are written only after this point.
    if (!::GetCommState(handle, &dcb)) {
        return false;
    }
    LineSettings& s = *settings;
    s.baud_rate = dcb.BaudRate;
    s.binary = dcb.fBinary;
    s.parity_check = dcb.fParity;
    s.outx_cts_flow = dcb.fOutxCtsFlow;
    s.outx_dsr_flow = dcb.fOutxDsrFlow;
    s.dtr_control = dcb.fDtrControl;
    s.dsr_sensitivity = dcb.fDsrSensitivity;
    s.tx_continue_on_xoff = dcb.fTXContinueOnXoff;
    s.out_x = dcb.fOutX;
    s.in_x = dcb.fInX;
    s.error_char_on = dcb.fErrorChar;
    s.null_stripping = dcb.fNull;
    s.rts_control = dcb.fRtsControl;
    s.abort_on_error = dcb.fAbortOnError;
    s.xon_limit = dcb.XonLim;
    s.xoff_limit = dcb.XoffLim;
    s.byte_size = dcb.ByteSize;
    s.parity = dcb.Parity;
    s.stop_bits = dcb.StopBits;
    s.xon_char = dcb.XonChar;
    s.xoff_char = dcb.XoffChar;
    s.error_char = dcb.ErrorChar;
    s.eof_char = dcb.EofChar;
    s.event_char = dcb.EvtChar;
    return true;
}

bool SetLine(void* handle, const LineSettings& s) {
    // Starting from zero keeps the reserved fields at 0, as the system demands. Nothing is merged
    // from the port's present state.
    DCB dcb{};
    dcb.DCBlength = sizeof dcb;
    dcb.BaudRate = s.baud_rate;
    // The masks fit each number to the width of its bit field. Only the lowest bit of a switch
    // counts, so 1 turns it on but 2 would turn it off.
    dcb.fBinary = s.binary & 1u;
    dcb.fParity = s.parity_check & 1u;
    dcb.fOutxCtsFlow = s.outx_cts_flow & 1u;
    dcb.fOutxDsrFlow = s.outx_dsr_flow & 1u;
    // DTR and RTS control are two bits wide, with modes beyond on and off: a handshake value of 2
    // stays 2 here, where a mask of 1 would make it 0.
    dcb.fDtrControl = s.dtr_control & 3u;
    dcb.fDsrSensitivity = s.dsr_sensitivity & 1u;
    dcb.fTXContinueOnXoff = s.tx_continue_on_xoff & 1u;
    dcb.fOutX = s.out_x & 1u;
    dcb.fInX = s.in_x & 1u;
    dcb.fErrorChar = s.error_char_on & 1u;
    dcb.fNull = s.null_stripping & 1u;
    dcb.fRtsControl = s.rts_control & 3u;
    dcb.fAbortOnError = s.abort_on_error & 1u;
    dcb.XonLim = s.xon_limit;
    dcb.XoffLim = s.xoff_limit;
    dcb.ByteSize = s.byte_size;
    dcb.Parity = s.parity;
    dcb.StopBits = s.stop_bits;
    dcb.XonChar = s.xon_char;
    dcb.XoffChar = s.xoff_char;
    dcb.ErrorChar = s.error_char;
    dcb.EofChar = s.eof_char;
    dcb.EvtChar = s.event_char;
    return ::SetCommState(handle, &dcb) != FALSE;
}

bool GetTimeouts(void* handle, void* timeouts) {
    return ::GetCommTimeouts(handle, static_cast<COMMTIMEOUTS*>(timeouts)) != FALSE;
}

bool SetTimeouts(void* handle, void* timeouts) {
    return ::SetCommTimeouts(handle, static_cast<COMMTIMEOUTS*>(timeouts)) != FALSE;
}

bool ClearErrors(void* handle, std::uint32_t* errors, CommStatus* status) {
    DWORD flags = 0;
    COMSTAT stat{};
    // The call also clears the port's error flags, so a caller who passes null for errors loses
    // them. The status record is requested only when the caller wants it.
    if (!::ClearCommError(handle, &flags, status != nullptr ? &stat : nullptr)) {
        return false;
    }
    if (errors != nullptr) {
        *errors = flags;
    }
    if (status != nullptr) {
        status->cts_hold = stat.fCtsHold;
        status->dsr_hold = stat.fDsrHold;
        status->rlsd_hold = stat.fRlsdHold;
        status->xoff_hold = stat.fXoffHold;
        status->xoff_sent = stat.fXoffSent;
        status->eof = stat.fEof;
        status->txim = stat.fTxim;
        status->in_queue = stat.cbInQue;
        status->out_queue = stat.cbOutQue;
    }
    return true;
}

}  // namespace win::native
