// Windows: a port is its own device (COM3, LPT1); whether it can be used is
// what opening it says. There are no device nodes with modes and groups to
// explain: the system answers "no such file", "in use", or "access denied",
// which is also its answer for a port that another program holds (a serial
// port is an exclusive device: one handle at a time). An open that asks for
// no access at all tells the two apart: the device's security lets anyone
// query a device, but its exclusiveness turns away every second handle.
#include "core/port_status.h"

#include <windows.h>

#include "core/port_access.h"
#include "core/windows_error_text.h"
#include "platform/port_names.h"

namespace kivo {
namespace {

// A handle opened only to be let go.
class ProbeHandle {
public:
    explicit ProbeHandle(HANDLE handle) : handle_(handle) {}
    ~ProbeHandle() {
        if (handle_ != INVALID_HANDLE_VALUE) {
            ::CloseHandle(handle_);
        }
    }
    ProbeHandle(const ProbeHandle&) = delete;
    ProbeHandle& operator=(const ProbeHandle&) = delete;

    bool IsValid() const { return handle_ != INVALID_HANDLE_VALUE; }

private:
    HANDLE handle_;
};

// COM10 and above are reached only through the device namespace; the
// others are too, and so a file of the same name in the current folder is
// never opened instead. A full path (a USB printer's interface) stays.
std::string DeviceNamespacePath(const std::string& device) {
    if (device.rfind("\\\\", 0) == 0) {
        return device;
    }
    return "\\\\.\\" + device;
}

DeviceAccess InUse() {
    return Access("busy", "in use by another program", "close the program that uses it, then try again");
}

}  // namespace

DeviceAccess CheckDevice(const std::string& device) {
    const std::string path = DeviceNamespacePath(device);
    // Opened exclusively, as the upload opens it, and at once let go; the
    // port's line settings are not touched.
    ProbeHandle handle(
        ::CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr));
    if (handle.IsValid()) {
        return Access("free");
    }
    const DWORD error = ::GetLastError();
    switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_BAD_UNIT:
        return Access("missing");
    case ERROR_SHARING_VIOLATION:
    case ERROR_BUSY:
        return InUse();
    case ERROR_ACCESS_DENIED:
        break;
    default:
        return Access("cannot be opened", WindowsErrorText(error));
    }
    // Denied: held by another program, or kept from this user by the
    // device's security. A query open (no access asked) passes any security
    // but not an exclusive device's one handle.
    ProbeHandle query(::CreateFileA(path.c_str(), 0, 0, nullptr, OPEN_EXISTING, 0, nullptr));
    if (query.IsValid()) {
        // Not every driver turns a second handle away when it asks for no
        // access, so the words keep the other cause open.
        return Access("permission denied",
                      "the port's security does not let you read and write it",
                      "ask the administrator for read and write access to the port; if a program holds it, "
                      "close that program");
    }
    const DWORD query_error = ::GetLastError();
    if (query_error == ERROR_ACCESS_DENIED || query_error == ERROR_SHARING_VIOLATION || query_error == ERROR_BUSY) {
        return InUse();
    }
    return Access("permission denied",
                  "the system denied access, as it does when another program holds the port",
                  "close the program that uses it; if none does, ask the administrator");
}

bool DeviceMissing(const std::string& device) {
    // A query open (no access asked, any sharing): the port is not taken.
    ProbeHandle handle(::CreateFileA(DeviceNamespacePath(device).c_str(), 0,
                                     FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr));
    if (handle.IsValid()) return false;
    const DWORD error = ::GetLastError();
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND || error == ERROR_BAD_UNIT;
}

std::string PortDevice(const std::string& port) {
    return win::IsDevicePortName(port) ? port : std::string();
}

}  // namespace kivo
