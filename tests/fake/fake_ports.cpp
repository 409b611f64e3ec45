// The fake ports and the comm calls on them: the line settings and
// time-outs the serial link sets and the tests read back, purge, queue sizes
// and the error report.
#include "tests/fake/fake_backend.h"

#include <stdexcept>

namespace kivo::test {

using namespace win;

// Answers the comm calls from the state held in each FakePort. AddPort stores a port under its
// name; a call turns its handle into that name and looks the port up in ports_. Settings stored by
// SetCommState and SetCommTimeouts are what the matching getters return, and the time-outs also
// drive the clock in ReadPort. The comm calls are recorded before their arguments are checked, so
// refused ones show up in the record too.
DCB DefaultPortDcb() {
    DCB dcb{};
    dcb.DCBlength = sizeof(DCB);
    dcb.BaudRate = CBR_9600;
    dcb.fBinary = 1;
    dcb.fDtrControl = DTR_CONTROL_ENABLE;
    dcb.fRtsControl = RTS_CONTROL_ENABLE;
    dcb.XonLim = 2048;
    dcb.XoffLim = 512;
    dcb.ByteSize = 8;
    dcb.Parity = NOPARITY;
    dcb.StopBits = ONESTOPBIT;
    dcb.XonChar = 0x11;
    dcb.XoffChar = 0x13;
    dcb.ErrorChar = '?';
    dcb.EofChar = 0x1A;
    dcb.EvtChar = '\n';
    return dcb;
}

FakePort& FakeBackend::AddPort(const std::string& name, FakePort port) {
    // A zero DCBlength marks a DCB the test left alone. The whole structure is then replaced, so a
    // test that sets its own baud rate must set DCBlength as well or lose it.
    if (port.dcb.DCBlength == 0) {
        port.dcb = DefaultPortDcb();
    }
    auto& slot = ports_[name];
    // Each port sits in its own heap object, so the returned reference survives later additions
    // under other names; adding the same name again destroys the old port.
    slot = std::make_unique<FakePort>(std::move(port));
    return *slot;
}

FakePort& FakeBackend::Port(const std::string& name) {
    auto it = ports_.find(name);
    // find is used because operator[] would add an empty slot for an unknown name.
    if (it == ports_.end()) {
        throw std::out_of_range("no fake port " + name);
    }
    return *it->second;
}

BOOL FakeBackend::PurgeComm(HANDLE hFile, DWORD dwFlags) {
    Record("PurgeComm", "", {reinterpret_cast<std::uintptr_t>(hFile), dwFlags});
    Object* port_handle = Find(hFile, ObjectKind::Port);
    if (port_handle == nullptr) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    // Only the receive flag changes anything: written keeps what the port took, and pending
    // requests stay in place, whatever other flags are set.
    if ((dwFlags & PURGE_RXCLEAR) != 0) {
        ports_[port_handle->name]->input.clear();
    }
    return TRUE;
}

BOOL FakeBackend::SetupComm(HANDLE hFile, DWORD dwInQueue, DWORD dwOutQueue) {
    Record("SetupComm", "", {reinterpret_cast<std::uintptr_t>(hFile), dwInQueue, dwOutQueue});
    // The queue sizes are recorded and otherwise ignored.
    if (Find(hFile, ObjectKind::Port) == nullptr) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    return TRUE;
}

BOOL FakeBackend::GetCommState(HANDLE hFile, DCB* lpDCB) {
    Record("GetCommState", "",
           {reinterpret_cast<std::uintptr_t>(hFile), lpDCB != nullptr ? lpDCB->DCBlength : 0});
    Object* port_handle = Find(hFile, ObjectKind::Port);
    if (port_handle == nullptr || lpDCB == nullptr) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    *lpDCB = ports_[port_handle->name]->dcb;
    return TRUE;
}

BOOL FakeBackend::SetCommState(HANDLE hFile, DCB* lpDCB) {
    Record("SetCommState", "", {reinterpret_cast<std::uintptr_t>(hFile)});
    Object* port_handle = Find(hFile, ObjectKind::Port);
    if (port_handle == nullptr || lpDCB == nullptr) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    FakePort& port = *ports_[port_handle->name];
    // Refused before the store, so the port keeps its former settings.
    if (port.refuse_comm_state) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    port.dcb = *lpDCB;
    return TRUE;
}

BOOL FakeBackend::GetCommTimeouts(HANDLE hFile, COMMTIMEOUTS* lpCommTimeouts) {
    Record("GetCommTimeouts", "", {reinterpret_cast<std::uintptr_t>(hFile)});
    Object* port_handle = Find(hFile, ObjectKind::Port);
    if (port_handle == nullptr || lpCommTimeouts == nullptr) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    *lpCommTimeouts = ports_[port_handle->name]->timeouts;
    return TRUE;
}

BOOL FakeBackend::SetCommTimeouts(HANDLE hFile, COMMTIMEOUTS* lpCommTimeouts) {
    Record("SetCommTimeouts", "", {reinterpret_cast<std::uintptr_t>(hFile)});
    Object* port_handle = Find(hFile, ObjectKind::Port);
    if (port_handle == nullptr || lpCommTimeouts == nullptr) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    ports_[port_handle->name]->timeouts = *lpCommTimeouts;
    return TRUE;
}

BOOL FakeBackend::ClearCommError(HANDLE hFile, LPDWORD lpErrors, COMSTAT* lpStat) {
    Record("ClearCommError", "", {reinterpret_cast<std::uintptr_t>(hFile)});
    Object* port_handle = Find(hFile, ObjectKind::Port);
    if (port_handle == nullptr) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    FakePort& port = *ports_[port_handle->name];
    if (port.clear_comm_error_fails) {
        SetLastError(ERROR_INVALID_FUNCTION);
        return FALSE;
    }
    if (lpErrors != nullptr) {
        *lpErrors = 0;
    }
    if (lpStat != nullptr) {
        *lpStat = COMSTAT{};
        // Counts the bytes waiting in input, so a caller can size a blocking read that will not
        // come short and move the clock.
        lpStat->cbInQue = static_cast<DWORD>(port.input.size());
    }
    return TRUE;
}

}  // namespace kivo::test
