// The handle table and the kernel objects that are nothing but a handle:
// every handle the engine holds is an entry here, so that a stale or foreign
// one is refused instead of reaching some unrelated descriptor. CloseHandle
// lives here too; it ends files, ports and events alike, and leaves the
// handles that have calls of their own (sockets, the library, device sets)
// to those.
#include "platform/posix/posix_backend.h"

#include <cerrno>

#include "platform/posix/errno_map.h"

namespace win {

Backend& DefaultBackend() {
    return posix::ThePosixBackend();
}

namespace posix {

PosixBackend& ThePosixBackend() {
    static PosixBackend backend;
    return backend;
}

PosixBackend::PosixBackend() = default;
PosixBackend::~PosixBackend() = default;

std::uintptr_t PosixBackend::Insert(std::unique_ptr<KernelObject> object) {
    std::lock_guard lock(mutex_);
    const std::uintptr_t value = next_handle_;
    next_handle_ += 4;
    objects_.emplace(value, std::move(object));
    return value;
}

std::unique_ptr<KernelObject> PosixBackend::Remove(std::uintptr_t value) {
    std::lock_guard lock(mutex_);
    auto it = objects_.find(value);
    if (it == objects_.end()) {
        return nullptr;
    }
    std::unique_ptr<KernelObject> object = std::move(it->second);
    objects_.erase(it);
    return object;
}

FileObject* PosixBackend::FindCommDevice(HANDLE handle) {
    FileObject* file = Find<FileObject>(handle);
    if (!IsCommDevice(file)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    return file;
}

SocketObject* PosixBackend::FindSocket(SOCKET s) {
    SocketObject* sock = Find<SocketObject>(s);
    if (sock == nullptr) {
        SetLastError(static_cast<DWORD>(WSAENOTSOCK));
    }
    return sock;
}

std::size_t PosixBackend::OpenHandleCount() const {
    std::lock_guard lock(mutex_);
    return objects_.size();
}

BOOL PosixBackend::CloseHandle(HANDLE hObject) {
    std::unique_ptr<KernelObject> object = Remove(reinterpret_cast<std::uintptr_t>(hObject));
    if (object == nullptr || dynamic_cast<SocketObject*>(object.get()) != nullptr ||
        dynamic_cast<DeviceSetObject*>(object.get()) != nullptr ||
        dynamic_cast<ModuleObject*>(object.get()) != nullptr) {
        if (object != nullptr) {
            // Not a handle CloseHandle may close: put it back.
            std::lock_guard lock(mutex_);
            objects_.emplace(reinterpret_cast<std::uintptr_t>(hObject), std::move(object));
        }
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (auto* file = dynamic_cast<FileObject*>(object.get())) {
        if (file->kind == DeviceKind::Terminal) {
            PrepareTerminalClose(*file);
        }
        if (file->fd.Reset() != 0 && errno != EINTR) {
            SetLastError(ErrorFromErrno(errno));
            return FALSE;
        }
    }
    return TRUE;
}

HANDLE PosixBackend::CreateEventA(void* /*lpEventAttributes*/, BOOL bManualReset,
                                  BOOL bInitialState, LPCSTR lpName) {
    if (lpName != nullptr) {
        SetLastError(ERROR_NOT_SUPPORTED);  // no named objects here
        return nullptr;
    }
    auto event = std::make_unique<EventObject>();
    event->manual_reset = bManualReset != FALSE;
    event->signaled = bInitialState != FALSE;
    SetLastError(ERROR_SUCCESS);
    return reinterpret_cast<HANDLE>(Insert(std::move(event)));
}

}  // namespace posix
}  // namespace win
