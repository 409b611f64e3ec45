#include "tests/fake/fake_backend.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "platform/setupapi.h"

namespace kivo::test {

using namespace win;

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

FakeBackend::FakeBackend() = default;
FakeBackend::~FakeBackend() = default;

// --- Scripting ---------------------------------------------------------------

void FakeBackend::AddFile(const std::string& path, std::vector<std::uint8_t> bytes) {
    files_[path] = std::move(bytes);
}

void FakeBackend::RemoveFile(const std::string& path) {
    files_.erase(path);
}

void FakeBackend::FailOpen(const std::string& path, DWORD error) {
    open_failures_[path] = error;
}

void FakeBackend::FailRead(const std::string& path, DWORD error) {
    read_failures_[path] = error;
}

void FakeBackend::FailSeek(const std::string& path, DWORD error) {
    seek_failures_[path] = error;
}

FakePort& FakeBackend::AddPort(const std::string& name, FakePort port) {
    if (port.dcb.DCBlength == 0) {
        port.dcb = DefaultPortDcb();
    }
    auto& slot = ports_[name];
    slot = std::make_unique<FakePort>(std::move(port));
    return *slot;
}

FakePort& FakeBackend::Port(const std::string& name) {
    auto it = ports_.find(name);
    if (it == ports_.end()) {
        throw std::out_of_range("no fake port " + name);
    }
    return *it->second;
}

void FakeBackend::ScriptRandom(std::vector<int> values) {
    scripted_random_ = std::move(values);
    next_scripted_ = 0;
}

// --- Observation -------------------------------------------------------------

std::vector<FakeCall> FakeBackend::CallsOf(const std::string& function) const {
    std::vector<FakeCall> out;
    std::copy_if(calls_.begin(), calls_.end(), std::back_inserter(out),
                 [&](const FakeCall& c) { return c.function == function; });
    return out;
}

std::vector<std::string> FakeBackend::CallNames() const {
    std::vector<std::string> names;
    for (const FakeCall& c : calls_) {
        names.push_back(c.function);
    }
    return names;
}

std::size_t FakeBackend::open_events() const {
    return static_cast<std::size_t>(std::count_if(handles_.begin(), handles_.end(), [](const auto& h) {
        return h.second.kind == ObjectKind::Event;
    }));
}

void FakeBackend::Record(std::string function, std::string name, std::vector<std::uint64_t> args) {
    calls_.push_back({std::move(function), std::move(name), std::move(args)});
}

FakeBackend::Object* FakeBackend::Find(HANDLE handle, ObjectKind kind) {
    auto it = handles_.find(reinterpret_cast<std::uintptr_t>(handle));
    if (it == handles_.end() || it->second.kind != kind) {
        return nullptr;
    }
    return &it->second;
}

HANDLE FakeBackend::NewHandle(Object object) {
    const std::uintptr_t value = next_handle_;
    next_handle_ += 4;
    handles_[value] = std::move(object);
    return reinterpret_cast<HANDLE>(value);
}

// --- Files and ports ---------------------------------------------------------

HANDLE FakeBackend::CreateFileA(LPCSTR lpFileName, DWORD dwDesiredAccess, DWORD dwShareMode,
                                void* /*lpSecurityAttributes*/, DWORD dwCreationDisposition,
                                DWORD dwFlagsAndAttributes, HANDLE /*hTemplateFile*/) {
    const std::string name = lpFileName != nullptr ? lpFileName : "";
    Record("CreateFileA", name,
           {dwDesiredAccess, dwShareMode, dwCreationDisposition, dwFlagsAndAttributes});
    const bool is_port = ports_.count(name) != 0;
    if (is_port) {
        FakePort& port = *ports_[name];
        if (port.open_error != 0) {
            SetLastError(port.open_error);
            return INVALID_HANDLE_VALUE;
        }
    } else {
        if (auto it = open_failures_.find(name); it != open_failures_.end()) {
            SetLastError(it->second);
            return INVALID_HANDLE_VALUE;
        }
        if (files_.find(name) == files_.end()) {
            SetLastError(ERROR_FILE_NOT_FOUND);
            return INVALID_HANDLE_VALUE;
        }
    }
    // Sharing: an opener without sharing excludes every other opener.
    for (const auto& [value, open] : handles_) {
        if ((open.kind == ObjectKind::File || open.kind == ObjectKind::Port) && open.name == name &&
            (open.share == 0 || dwShareMode == 0)) {
            SetLastError(ERROR_SHARING_VIOLATION);
            return INVALID_HANDLE_VALUE;
        }
    }
    Object object;
    object.kind = is_port ? ObjectKind::Port : ObjectKind::File;
    object.name = name;
    object.share = dwShareMode;
    object.overlapped = (dwFlagsAndAttributes & FILE_FLAG_OVERLAPPED) != 0;
    HANDLE handle = NewHandle(std::move(object));
    if (is_port) {
        ports_[name]->opens++;
    } else {
        const int earlier = open_counts_[name]++;
        if (on_open) {
            on_open(name, earlier);
        }
    }
    SetLastError(ERROR_SUCCESS);
    return handle;
}

DWORD FakeBackend::TakeWrite(FakePort& port, const std::uint8_t* data, DWORD n) {
    DWORD taken = n;
    if (port.write_limit) {
        const std::size_t room =
            *port.write_limit > port.written.size() ? *port.write_limit - port.written.size() : 0;
        taken = static_cast<DWORD>(std::min<std::size_t>(room, n));
    }
    port.written.insert(port.written.end(), data, data + taken);
    if (port.on_write && taken > 0) {
        port.on_write(port, data, taken);
    }
    return taken;
}

DWORD FakeBackend::TakeRead(FakePort& port, std::uint8_t* out, DWORD n) {
    const DWORD count = static_cast<DWORD>(std::min<std::size_t>(port.input.size(), n));
    for (DWORD i = 0; i < count; ++i) {
        out[i] = port.input.front();
        port.input.pop_front();
    }
    return count;
}

BOOL FakeBackend::ReadFile(HANDLE hFile, LPVOID lpBuffer, DWORD nNumberOfBytesToRead,
                           LPDWORD lpNumberOfBytesRead, OVERLAPPED* lpOverlapped) {
    Record("ReadFile", "",
           {reinterpret_cast<std::uintptr_t>(hFile), nNumberOfBytesToRead,
            reinterpret_cast<std::uintptr_t>(lpOverlapped)});
    if (lpNumberOfBytesRead != nullptr) {
        *lpNumberOfBytesRead = 0;
    }
    auto* out = static_cast<std::uint8_t*>(lpBuffer);
    if (Object* port_handle = Find(hFile, ObjectKind::Port)) {
        FakePort& port = *ports_[port_handle->name];
        if (lpOverlapped != nullptr) {
            OverlappedStep step;
            if (!port.read_steps.empty()) {
                step = port.read_steps.front();
                port.read_steps.pop_front();
            }
            if (step.kind == OverlappedStep::Fail) {
                SetLastError(step.error);
                return FALSE;
            }
            if (step.kind == OverlappedStep::Pending) {
                PendingOp& op = port_handle->pending_read;
                op = PendingOp{true, lpOverlapped, step, nNumberOfBytesToRead, out, {}};
                SetLastError(ERROR_IO_PENDING);
                return FALSE;
            }
        }
        const DWORD n = TakeRead(port, out, nNumberOfBytesToRead);
        if (n < nNumberOfBytesToRead && lpOverlapped == nullptr) {
            // A blocking read that comes short waited for its time-outs.
            now_ms_ += port.timeouts.ReadTotalTimeoutConstant +
                       static_cast<std::uint64_t>(port.timeouts.ReadTotalTimeoutMultiplier) *
                           nNumberOfBytesToRead;
        }
        if (lpNumberOfBytesRead != nullptr) {
            *lpNumberOfBytesRead = n;
        }
        if (lpOverlapped != nullptr) {
            lpOverlapped->InternalHigh = n;
        }
        SetLastError(ERROR_SUCCESS);
        return TRUE;
    }
    Object* open = Find(hFile, ObjectKind::File);
    if (open == nullptr) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (auto it = read_failures_.find(open->name); it != read_failures_.end()) {
        SetLastError(it->second);
        return FALSE;
    }
    auto file = files_.find(open->name);
    const std::vector<std::uint8_t> empty;
    const std::vector<std::uint8_t>& bytes = file != files_.end() ? file->second : empty;
    const std::size_t available =
        open->position < bytes.size() ? bytes.size() - static_cast<std::size_t>(open->position) : 0;
    const std::size_t n = std::min<std::size_t>(available, nNumberOfBytesToRead);
    if (n > 0) {
        std::memcpy(out, bytes.data() + open->position, n);
    }
    open->position += n;
    if (lpNumberOfBytesRead != nullptr) {
        *lpNumberOfBytesRead = static_cast<DWORD>(n);
    }
    SetLastError(ERROR_SUCCESS);
    return TRUE;
}

BOOL FakeBackend::WriteFile(HANDLE hFile, LPCVOID lpBuffer, DWORD nNumberOfBytesToWrite,
                            LPDWORD lpNumberOfBytesWritten, OVERLAPPED* lpOverlapped) {
    Record("WriteFile", "",
           {reinterpret_cast<std::uintptr_t>(hFile), nNumberOfBytesToWrite,
            reinterpret_cast<std::uintptr_t>(lpOverlapped)});
    if (lpNumberOfBytesWritten != nullptr) {
        *lpNumberOfBytesWritten = 0;
    }
    Object* port_handle = Find(hFile, ObjectKind::Port);
    if (port_handle == nullptr) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    FakePort& port = *ports_[port_handle->name];
    const auto* in = static_cast<const std::uint8_t*>(lpBuffer);
    if (lpOverlapped != nullptr) {
        OverlappedStep step;
        if (!port.write_steps.empty()) {
            step = port.write_steps.front();
            port.write_steps.pop_front();
        }
        if (step.kind == OverlappedStep::Fail) {
            SetLastError(step.error);
            return FALSE;
        }
        if (step.kind == OverlappedStep::Pending) {
            PendingOp& op = port_handle->pending_write;
            op = PendingOp{true, lpOverlapped, step, nNumberOfBytesToWrite, nullptr,
                           std::vector<std::uint8_t>(in, in + nNumberOfBytesToWrite)};
            SetLastError(ERROR_IO_PENDING);
            return FALSE;
        }
    }
    const DWORD taken = TakeWrite(port, in, nNumberOfBytesToWrite);
    if (lpNumberOfBytesWritten != nullptr) {
        *lpNumberOfBytesWritten = taken;
    }
    if (lpOverlapped != nullptr) {
        lpOverlapped->InternalHigh = taken;
    }
    if (taken < nNumberOfBytesToWrite && port.write_error != 0) {
        SetLastError(port.write_error);
        return FALSE;
    }
    SetLastError(ERROR_SUCCESS);
    return TRUE;
}

BOOL FakeBackend::GetOverlappedResult(HANDLE hFile, OVERLAPPED* lpOverlapped,
                                      LPDWORD lpNumberOfBytesTransferred, BOOL bWait) {
    Record("GetOverlappedResult", "",
           {reinterpret_cast<std::uintptr_t>(hFile), reinterpret_cast<std::uintptr_t>(lpOverlapped),
            static_cast<std::uint64_t>(bWait)});
    if (lpNumberOfBytesTransferred != nullptr) {
        *lpNumberOfBytesTransferred = 0;
    }
    Object* port_handle = Find(hFile, ObjectKind::Port);
    if (port_handle == nullptr) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    FakePort& port = *ports_[port_handle->name];
    PendingOp* op = nullptr;
    if (port_handle->pending_read.active && port_handle->pending_read.overlapped == lpOverlapped) {
        op = &port_handle->pending_read;
    } else if (port_handle->pending_write.active &&
               port_handle->pending_write.overlapped == lpOverlapped) {
        op = &port_handle->pending_write;
    }
    if (op == nullptr) {
        // Completed at once before: report what it transferred.
        if (lpNumberOfBytesTransferred != nullptr) {
            *lpNumberOfBytesTransferred = static_cast<DWORD>(lpOverlapped->InternalHigh);
        }
        SetLastError(ERROR_SUCCESS);
        return TRUE;
    }
    if (op->step.incomplete_waits > 0) {
        --op->step.incomplete_waits;
        SetLastError(ERROR_IO_INCOMPLETE);
        return FALSE;
    }
    op->active = false;
    if (op->step.error != 0) {
        if (lpNumberOfBytesTransferred != nullptr) {
            *lpNumberOfBytesTransferred = op->step.wait_count;
        }
        SetLastError(op->step.error);
        return FALSE;
    }
    DWORD count = 0;
    if (op == &port_handle->pending_write) {
        count = TakeWrite(port, op->write_bytes.data(), static_cast<DWORD>(op->write_bytes.size()));
    } else {
        count = TakeRead(port, op->read_buffer, op->requested);
    }
    if (lpNumberOfBytesTransferred != nullptr) {
        *lpNumberOfBytesTransferred = count;
    }
    lpOverlapped->InternalHigh = count;
    SetLastError(ERROR_SUCCESS);
    return TRUE;
}

DWORD FakeBackend::GetFileSize(HANDLE hFile, LPDWORD lpFileSizeHigh) {
    Record("GetFileSize", "", {reinterpret_cast<std::uintptr_t>(hFile)});
    Object* open = Find(hFile, ObjectKind::File);
    if (open == nullptr) {
        SetLastError(ERROR_INVALID_HANDLE);
        return INVALID_FILE_SIZE;
    }
    auto file = files_.find(open->name);
    const std::uint64_t size = file != files_.end() ? file->second.size() : 0;
    if (lpFileSizeHigh != nullptr) {
        *lpFileSizeHigh = static_cast<DWORD>(size >> 32);
    }
    SetLastError(ERROR_SUCCESS);
    return static_cast<DWORD>(size);
}

DWORD FakeBackend::SetFilePointer(HANDLE hFile, LONG lDistanceToMove, PLONG lpDistanceToMoveHigh,
                                  DWORD dwMoveMethod) {
    auto it = handles_.find(reinterpret_cast<std::uintptr_t>(hFile));
    Record("SetFilePointer", it != handles_.end() ? it->second.name : "",
           {reinterpret_cast<std::uintptr_t>(hFile), static_cast<DWORD>(lDistanceToMove),
            lpDistanceToMoveHigh != nullptr ? static_cast<DWORD>(*lpDistanceToMoveHigh) : 0u,
            dwMoveMethod});
    if (Find(hFile, ObjectKind::Port) != nullptr) {
        SetLastError(ERROR_INVALID_FUNCTION);  // ports and devices have no position
        return INVALID_SET_FILE_POINTER;
    }
    Object* open = Find(hFile, ObjectKind::File);
    if (open == nullptr) {
        SetLastError(ERROR_INVALID_HANDLE);
        return INVALID_SET_FILE_POINTER;
    }
    if (auto failure = seek_failures_.find(open->name); failure != seek_failures_.end()) {
        SetLastError(failure->second);
        return INVALID_SET_FILE_POINTER;
    }
    // The distance: the signed low part alone, or one signed 64-bit value.
    const std::int64_t distance =
        lpDistanceToMoveHigh == nullptr
            ? std::int64_t{lDistanceToMove}
            : static_cast<std::int64_t>(
                  (std::uint64_t{static_cast<DWORD>(*lpDistanceToMoveHigh)} << 32) |
                  static_cast<DWORD>(lDistanceToMove));
    std::int64_t base = 0;
    if (dwMoveMethod == FILE_CURRENT) {
        base = static_cast<std::int64_t>(open->position);
    } else if (dwMoveMethod == FILE_END) {
        auto file = files_.find(open->name);
        base = file != files_.end() ? static_cast<std::int64_t>(file->second.size()) : 0;
    } else if (dwMoveMethod != FILE_BEGIN) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_SET_FILE_POINTER;
    }
    std::int64_t target = 0;
    if (__builtin_add_overflow(base, distance, &target)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_SET_FILE_POINTER;
    }
    if (target < 0) {
        SetLastError(ERROR_NEGATIVE_SEEK);
        return INVALID_SET_FILE_POINTER;
    }
    if (lpDistanceToMoveHigh == nullptr && target > std::int64_t{0xFFFFFFFF}) {
        SetLastError(ERROR_INVALID_PARAMETER);  // only 32 bits can be returned
        return INVALID_SET_FILE_POINTER;
    }
    open->position = static_cast<std::uint64_t>(target);
    if (lpDistanceToMoveHigh != nullptr) {
        *lpDistanceToMoveHigh = static_cast<LONG>(open->position >> 32);
    }
    SetLastError(ERROR_SUCCESS);
    return static_cast<DWORD>(open->position & 0xFFFFFFFFu);
}

BOOL FakeBackend::CloseHandle(HANDLE hObject) {
    auto it = handles_.find(reinterpret_cast<std::uintptr_t>(hObject));
    Record("CloseHandle", it != handles_.end() ? it->second.name : "",
           {reinterpret_cast<std::uintptr_t>(hObject)});
    if (it == handles_.end() || it->second.kind == ObjectKind::Module ||
        it->second.kind == ObjectKind::DeviceSet) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    handles_.erase(it);
    return TRUE;
}

BOOL FakeBackend::FlushFileBuffers(HANDLE hFile) {
    auto it = handles_.find(reinterpret_cast<std::uintptr_t>(hFile));
    Record("FlushFileBuffers", it != handles_.end() ? it->second.name : "",
           {reinterpret_cast<std::uintptr_t>(hFile)});
    if (it == handles_.end() || it->second.kind == ObjectKind::Module ||
        it->second.kind == ObjectKind::DeviceSet || it->second.kind == ObjectKind::Event) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (it->second.kind == ObjectKind::Port && ports_.count(it->second.name) != 0 &&
        ports_.at(it->second.name)->flush_error != 0) {
        SetLastError(ports_.at(it->second.name)->flush_error);
        return FALSE;
    }
    SetLastError(ERROR_SUCCESS);
    return TRUE;
}

HANDLE FakeBackend::CreateEventA(void* /*lpEventAttributes*/, BOOL bManualReset, BOOL bInitialState,
                                 LPCSTR lpName) {
    Record("CreateEventA", lpName != nullptr ? lpName : "",
           {static_cast<std::uint64_t>(bManualReset), static_cast<std::uint64_t>(bInitialState)});
    Object object;
    object.kind = ObjectKind::Event;
    object.name = "event";
    return NewHandle(std::move(object));
}

BOOL FakeBackend::PurgeComm(HANDLE hFile, DWORD dwFlags) {
    Record("PurgeComm", "", {reinterpret_cast<std::uintptr_t>(hFile), dwFlags});
    Object* port_handle = Find(hFile, ObjectKind::Port);
    if (port_handle == nullptr) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if ((dwFlags & PURGE_RXCLEAR) != 0) {
        ports_[port_handle->name]->input.clear();
    }
    return TRUE;
}

BOOL FakeBackend::SetupComm(HANDLE hFile, DWORD dwInQueue, DWORD dwOutQueue) {
    Record("SetupComm", "", {reinterpret_cast<std::uintptr_t>(hFile), dwInQueue, dwOutQueue});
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
        lpStat->cbInQue = static_cast<DWORD>(port.input.size());
    }
    return TRUE;
}

// --- Version, library, device enumeration ------------------------------------

BOOL FakeBackend::GetVersionExA(OSVERSIONINFOA* lpVersionInformation) {
    const DWORD size = lpVersionInformation != nullptr ? lpVersionInformation->dwOSVersionInfoSize : 0;
    Record("GetVersionExA", "", {size});
    if ((size == sizeof(OSVERSIONINFOEXA) && version_ex_fails) ||
        (size == sizeof(OSVERSIONINFOA) && version_basic_fails) ||
        (size != sizeof(OSVERSIONINFOEXA) && size != sizeof(OSVERSIONINFOA))) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    lpVersionInformation->dwPlatformId = version_platform;
    lpVersionInformation->dwMajorVersion = version_major;
    lpVersionInformation->dwMinorVersion = 0;
    return TRUE;
}

HMODULE FakeBackend::LoadLibraryA(LPCSTR lpLibFileName) {
    const std::string name = lpLibFileName != nullptr ? lpLibFileName : "";
    Record("LoadLibraryA", name, {});
    if (!setupapi_present || name != kSetupApiLibrary) {
        SetLastError(ERROR_MOD_NOT_FOUND);
        return nullptr;
    }
    Object object;
    object.kind = ObjectKind::Module;
    object.name = name;
    ++loaded_modules_;
    return reinterpret_cast<HMODULE>(NewHandle(std::move(object)));
}

FARPROC FakeBackend::GetProcAddress(HMODULE hModule, LPCSTR lpProcName) {
    const std::string name = lpProcName != nullptr ? lpProcName : "";
    Record("GetProcAddress", name, {reinterpret_cast<std::uintptr_t>(hModule)});
    if (Find(reinterpret_cast<HANDLE>(hModule), ObjectKind::Module) == nullptr) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    if (name == setupapi_missing_entry) {
        SetLastError(ERROR_PROC_NOT_FOUND);
        return nullptr;
    }
    return SetupApiEntryPoint(name.c_str());
}

BOOL FakeBackend::FreeLibrary(HMODULE hLibModule) {
    Record("FreeLibrary", "", {reinterpret_cast<std::uintptr_t>(hLibModule)});
    auto it = handles_.find(reinterpret_cast<std::uintptr_t>(hLibModule));
    if (it == handles_.end() || it->second.kind != ObjectKind::Module) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    handles_.erase(it);
    --loaded_modules_;
    return TRUE;
}

HDEVINFO FakeBackend::SetupDiGetClassDevsA(const GUID* ClassGuid, LPCSTR Enumerator,
                                           HWND hwndParent, DWORD Flags) {
    Record("SetupDiGetClassDevsA", "",
           {ClassGuid != nullptr && *ClassGuid == GUID_DEVINTERFACE_USBPRINT ? 1u : 0u,
            reinterpret_cast<std::uintptr_t>(Enumerator), reinterpret_cast<std::uintptr_t>(hwndParent),
            Flags});
    if (class_devs_fail) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_HANDLE_VALUE;
    }
    Object object;
    object.kind = ObjectKind::DeviceSet;
    object.name = "device set";
    ++device_sets_;
    return NewHandle(std::move(object));
}

BOOL FakeBackend::SetupDiEnumDeviceInterfaces(HDEVINFO DeviceInfoSet, SP_DEVINFO_DATA* DeviceInfoData,
                                              const GUID* InterfaceClassGuid, DWORD MemberIndex,
                                              SP_DEVICE_INTERFACE_DATA* DeviceInterfaceData) {
    Record("SetupDiEnumDeviceInterfaces", "",
           {reinterpret_cast<std::uintptr_t>(DeviceInfoData),
            InterfaceClassGuid != nullptr && *InterfaceClassGuid == GUID_DEVINTERFACE_USBPRINT ? 1u : 0u,
            MemberIndex, DeviceInterfaceData != nullptr ? DeviceInterfaceData->cbSize : 0});
    if (Find(DeviceInfoSet, ObjectKind::DeviceSet) == nullptr) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (DeviceInterfaceData == nullptr || DeviceInterfaceData->cbSize != sizeof(SP_DEVICE_INTERFACE_DATA)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (MemberIndex >= usb_interfaces.size()) {
        SetLastError(ERROR_NO_MORE_ITEMS);
        return FALSE;
    }
    if (usb_interfaces[MemberIndex].enum_fails) {
        SetLastError(ERROR_GEN_FAILURE);
        return FALSE;
    }
    DeviceInterfaceData->InterfaceClassGuid = GUID_DEVINTERFACE_USBPRINT;
    DeviceInterfaceData->Flags = 1;
    DeviceInterfaceData->Reserved = MemberIndex;
    return TRUE;
}

BOOL FakeBackend::SetupDiGetDeviceInterfaceDetailA(HDEVINFO DeviceInfoSet,
                                                   SP_DEVICE_INTERFACE_DATA* DeviceInterfaceData,
                                                   SP_DEVICE_INTERFACE_DETAIL_DATA_A* Detail,
                                                   DWORD DetailSize, LPDWORD RequiredSize,
                                                   SP_DEVINFO_DATA* DeviceInfoData) {
    Record("SetupDiGetDeviceInterfaceDetailA", "",
           {reinterpret_cast<std::uintptr_t>(Detail), DetailSize,
            Detail != nullptr ? Detail->cbSize : 0, reinterpret_cast<std::uintptr_t>(DeviceInfoData)});
    if (Find(DeviceInfoSet, ObjectKind::DeviceSet) == nullptr || DeviceInterfaceData == nullptr ||
        DeviceInterfaceData->Reserved >= usb_interfaces.size()) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    const FakeUsbInterface& usb = usb_interfaces[DeviceInterfaceData->Reserved];
    const DWORD required = static_cast<DWORD>(4 + usb.path.size() + 1);
    if (RequiredSize != nullptr) {
        *RequiredSize = required;
    }
    if (Detail == nullptr) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
    }
    if (usb.detail_fails) {
        SetLastError(ERROR_GEN_FAILURE);
        return FALSE;
    }
    if (Detail->cbSize != sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_A)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (DetailSize < required) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
    }
    char* path = reinterpret_cast<char*>(Detail) + 4;
    std::memcpy(path, usb.path.c_str(), usb.path.size() + 1);
    return TRUE;
}

BOOL FakeBackend::SetupDiDestroyDeviceInfoList(HDEVINFO DeviceInfoSet) {
    Record("SetupDiDestroyDeviceInfoList", "", {reinterpret_cast<std::uintptr_t>(DeviceInfoSet)});
    auto it = handles_.find(reinterpret_cast<std::uintptr_t>(DeviceInfoSet));
    if (it == handles_.end() || it->second.kind != ObjectKind::DeviceSet) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    handles_.erase(it);
    --device_sets_;
    return TRUE;
}

// --- Sockets -----------------------------------------------------------------

FakeSocket* FakeBackend::FindSocket(SOCKET s) {
    for (FakeSocket& sock : sockets_) {
        if (sock.handle == s && !sock.closed) {
            return &sock;
        }
    }
    return nullptr;
}

int FakeBackend::WSAStartup(WORD wVersionRequested) {
    Record("WSAStartup", "", {wVersionRequested});
    if (wsastartup_fails) {
        return 10091;  // WSASYSNOTREADY
    }
    return 0;
}

SOCKET FakeBackend::socket(int af, int type, int protocol) {
    Record("socket", "",
           {static_cast<std::uint64_t>(af), static_cast<std::uint64_t>(type),
            static_cast<std::uint64_t>(protocol)});
    if (socket_create_fails) {
        SetLastError(static_cast<DWORD>(WSAEMFILE));
        return INVALID_SOCKET;
    }
    FakeSocket sock = socket_template;
    sock.handle = 0x9000 + sockets_.size() * 4;
    sock.created = true;
    sockets_.push_back(std::move(sock));
    return sockets_.back().handle;
}

int FakeBackend::WSAAsyncSelect(SOCKET s, HWND /*hWnd*/, UINT wMsg, long lEvent) {
    Record("WSAAsyncSelect", "", {s, wMsg, static_cast<std::uint64_t>(lEvent)});
    FakeSocket* sock = FindSocket(s);
    if (sock == nullptr) {
        SetLastError(static_cast<DWORD>(WSAENOTSOCK));
        return SOCKET_ERROR;
    }
    sock->events = lEvent;
    return 0;
}

int FakeBackend::bind(SOCKET s, const SOCKADDR_IN* name, int /*namelen*/) {
    Record("bind", "", {s, name != nullptr ? ntohs(name->sin_port) : 0u,
                        name != nullptr ? name->sin_addr : 0u});
    return FindSocket(s) != nullptr ? 0 : SOCKET_ERROR;
}

int FakeBackend::connect(SOCKET s, const SOCKADDR_IN* name, int /*namelen*/) {
    FakeSocket* sock = FindSocket(s);
    const std::string address = name != nullptr ? inet_ntoa(name->sin_addr) : "";
    const int port = name != nullptr ? ntohs(name->sin_port) : 0;
    Record("connect", address, {s, static_cast<std::uint64_t>(port)});
    if (sock == nullptr) {
        SetLastError(static_cast<DWORD>(WSAENOTSOCK));
        return SOCKET_ERROR;
    }
    sock->address = address;
    sock->port = port;
    SetLastError(static_cast<DWORD>(WSAEWOULDBLOCK));  // non-blocking: only started
    return SOCKET_ERROR;
}

int FakeBackend::send(SOCKET s, const char* buf, int len, int flags) {
    Record("send", "", {s, static_cast<std::uint64_t>(len), static_cast<std::uint64_t>(flags)});
    FakeSocket* sock = FindSocket(s);
    if (sock == nullptr) {
        SetLastError(static_cast<DWORD>(WSAENOTSOCK));
        return SOCKET_ERROR;
    }
    int take = len;
    if (!sock->send_results.empty()) {
        const int result = sock->send_results.front();
        sock->send_results.pop_front();
        if (result < 0) {
            SetLastError(static_cast<DWORD>(sock->send_error));
            return SOCKET_ERROR;
        }
        take = std::min(result, len);
    }
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(buf);
    sock->sent.insert(sock->sent.end(), bytes, bytes + take);
    if (sock->on_send && take > 0) {
        sock->on_send(*sock, bytes, static_cast<std::size_t>(take));
    }
    return take;
}

int FakeBackend::recv(SOCKET s, char* buf, int len, int flags) {
    Record("recv", "", {s, static_cast<std::uint64_t>(len), static_cast<std::uint64_t>(flags)});
    FakeSocket* sock = FindSocket(s);
    if (sock == nullptr) {
        SetLastError(static_cast<DWORD>(WSAENOTSOCK));
        return SOCKET_ERROR;
    }
    if (sock->replies.empty()) {
        if (sock->recv_error != 0) {
            SetLastError(static_cast<DWORD>(sock->recv_error));
            return SOCKET_ERROR;
        }
        if (sock->peer_closed) {
            return 0;
        }
        SetLastError(static_cast<DWORD>(WSAEWOULDBLOCK));
        return SOCKET_ERROR;
    }
    std::vector<std::uint8_t>& chunk = sock->replies.front();
    const int n = std::min(len, static_cast<int>(chunk.size()));
    std::memcpy(buf, chunk.data(), static_cast<std::size_t>(n));
    chunk.erase(chunk.begin(), chunk.begin() + n);
    if (chunk.empty()) {
        sock->replies.pop_front();
    }
    return n;
}

int FakeBackend::closesocket(SOCKET s) {
    Record("closesocket", "", {s});
    FakeSocket* sock = FindSocket(s);
    if (sock == nullptr) {
        SetLastError(static_cast<DWORD>(WSAENOTSOCK));
        return SOCKET_ERROR;
    }
    sock->closed = true;
    return 0;
}

int FakeBackend::GetSendBacklog(SOCKET s, DWORD* lpUnacknowledged) {
    Record("GetSendBacklog", "", {s});
    FakeSocket* sock = FindSocket(s);
    if (sock == nullptr) {
        SetLastError(static_cast<DWORD>(WSAENOTSOCK));
        return SOCKET_ERROR;
    }
    FakeSocket::Backlog answer;
    if (!sock->backlog.empty()) {
        answer = sock->backlog.front();
        if (sock->backlog.size() > 1) {
            sock->backlog.pop_front();
        }
    }
    *lpUnacknowledged = answer.unacknowledged;
    if (answer.error != 0) {
        SetLastError(static_cast<DWORD>(answer.error));
        return SOCKET_ERROR;
    }
    return 0;
}

LRESULT FakeBackend::SendMessageA(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam) {
    Record("SendMessageA", "",
           {reinterpret_cast<std::uintptr_t>(hWnd), Msg, wParam, static_cast<std::uint64_t>(lParam)});
    return 0;
}

// --- Time and random ---------------------------------------------------------

void FakeBackend::Sleep(DWORD dwMilliseconds) {
    Record("Sleep", "", {dwMilliseconds});
    sleeps_.push_back(dwMilliseconds);
    now_ms_ += dwMilliseconds;
}

DWORD FakeBackend::GetTickCount() {
    return static_cast<DWORD>(now_ms_);
}

void FakeBackend::GetLocalTime(SYSTEMTIME* lpSystemTime) {
    Record("GetLocalTime", "", {});
    *lpSystemTime = local_time;
}

int FakeBackend::rand() {
    Record("rand", "", {});
    if (next_scripted_ < scripted_random_.size()) {
        return scripted_random_[next_scripted_++];
    }
    return random_.Next();
}

}  // namespace kivo::test
