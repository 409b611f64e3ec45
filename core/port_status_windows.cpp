// Windows: a port is its own device (COM3, LPT1); whether it can be used is
// what opening it says. There are no device nodes with modes and groups to
// explain: the system answers "no such file", "access denied" (which is also
// its answer for a port that another program holds) or "in use".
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

}  // namespace

DeviceAccess CheckDevice(const std::string& device) {
    // Opened exclusively, as the upload opens it, and at once let go; the
    // port's line settings are not touched.
    ProbeHandle handle(::CreateFileA(DeviceNamespacePath(device).c_str(), GENERIC_READ | GENERIC_WRITE, 0,
                                     nullptr, OPEN_EXISTING, 0, nullptr));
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
        return Access("busy");
    case ERROR_ACCESS_DENIED:
        return Access("permission denied",
                      "the system denied access, as it does when another program holds the port",
                      "close the program that uses it; if none does, ask the administrator");
    default:
        return Access("cannot be opened", WindowsErrorText(error));
    }
}

std::string PortDevice(const std::string& port) {
    return win::IsDevicePortName(port) ? port : std::string();
}

}  // namespace kivo
