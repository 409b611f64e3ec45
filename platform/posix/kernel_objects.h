// The objects behind the POSIX backend's handles. Private to platform/posix.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/posix/unique_fd.h"
#include "platform/win_types.h"

namespace win::posix {

struct KernelObject {
    virtual ~KernelObject() = default;
};

// What a file handle stands for.
enum class DeviceKind {
    RegularFile,  // a file on disk
    Terminal,     // a tty: serial port, or a pseudo-terminal standing in for a port
    Device,       // any other character device: lp, usblp
};

// One overlapped read or write that has been started but not finished.
struct PendingIo {
    bool active = false;
    OVERLAPPED* overlapped = nullptr;
    unsigned char* read_buffer = nullptr;          // for a read
    const unsigned char* write_buffer = nullptr;   // for a write
    DWORD requested = 0;
    DWORD done = 0;
    std::uint64_t started_ms = 0;  // monotonic time the operation began
};

struct FileObject : KernelObject {
    UniqueFd fd;
    std::string path;            // what was opened, after port names were resolved
    DeviceKind kind = DeviceKind::RegularFile;
    bool overlapped = false;     // opened with FILE_FLAG_OVERLAPPED (descriptor is non-blocking)
    COMMTIMEOUTS timeouts{};     // as last set with SetCommTimeouts (all zero: no time-outs)
    DWORD comm_errors = 0;       // CE_* flags gathered since the last ClearCommError
    PendingIo pending_read;
    PendingIo pending_write;
};

struct EventObject : KernelObject {
    bool manual_reset = true;
    bool signaled = false;
};

struct ModuleObject : KernelObject {
    std::string name;
};

// One present USB printer-class interface.
struct UsbPrinter {
    std::string interface_path;  // \\?\usb#vid_xxxx&pid_yyyy#SERIAL#{28d78fad-...}
    std::string devnode;         // /dev/usb/lpN
    std::uint16_t vendor_id = 0;
    std::uint16_t product_id = 0;
    std::string serial;
};

struct DeviceSetObject : KernelObject {
    std::vector<UsbPrinter> members;
};

struct SocketObject : KernelObject {
    UniqueFd fd;
    long events = 0;  // notifications asked for with WSAAsyncSelect
};

}  // namespace win::posix
