// The objects behind the POSIX backend's handles. Private to platform/posix.
#pragma once

#include <termios.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/posix/comm_drain.h"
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

// Which printer driver a device is, where that matters for its writes.
enum class PrinterDriver {
    None,
    LinePrinter,  // lp: the parallel port
    UsbPrinter,   // usblp: the USB printer class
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

// Lifts a terminal's exclusive mode (TIOCEXCL) when its handle goes away. A
// pseudo-terminal keeps that mode after its last close for as long as its
// master is open, which would lock every later opener but root out; so the
// comm code keeps a duplicate of the descriptor here and runs TIOCNXCL on it
// before closing it (CloseHandle closes the main descriptor first).
struct ExclusiveTerminal {
    ExclusiveTerminal() = default;
    ExclusiveTerminal(const ExclusiveTerminal&) = delete;
    ExclusiveTerminal& operator=(const ExclusiveTerminal&) = delete;
    ~ExclusiveTerminal();  // terminal.cpp
    UniqueFd fd;
};

// A serial driver's line error counters (TIOCGICOUNT) as last seen.
struct LineErrorCounts {
    bool valid = false;  // the driver keeps such counters
    int frame = 0;
    int parity = 0;
    int overrun = 0;
    int brk = 0;
    int buf_overrun = 0;
};

struct FileObject : KernelObject {
    UniqueFd fd;
    std::string path;            // what was opened, after port names were resolved
    DeviceKind kind = DeviceKind::RegularFile;
    PrinterDriver driver = PrinterDriver::None;  // for DeviceKind::Device
    bool overlapped = false;     // opened with FILE_FLAG_OVERLAPPED (descriptor is non-blocking)
    COMMTIMEOUTS timeouts{};     // as last set with SetCommTimeouts (all zero: no time-outs)
    DWORD comm_errors = 0;       // CE_* flags gathered since the last ClearCommError
    PendingIo pending_read;
    PendingIo pending_write;
    std::uint64_t read_last_byte_ms = 0;  // monotonic time the pending read last got a byte
    LineErrorCounts line_errors;           // counters at open or at the last ClearCommError
    ExclusiveTerminal exclusive;           // holds a duplicate while TIOCEXCL is set
    LineClock line_clock;                  // a serial line: when its output has left the wire
    bool dsr_flow = false;                 // output waits for DSR (set with SetCommState)
    bool low_latency_set = false;          // ASYNC_LOW_LATENCY was set at open, to undo at close
    std::optional<termios> found_settings;  // a terminal's line settings as the open found them,
                                            // put back at close
};

// A port or device (a terminal, lp, usblp): what the comm calls accept.
inline bool IsCommDevice(const FileObject* file) {
    return file != nullptr && file->kind != DeviceKind::RegularFile;
}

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
    long events = 0;             // notifications asked for with WSAAsyncSelect
    bool connected = false;      // the connection is known to be up
    std::vector<std::uint8_t> pending;  // accepted by send(), not yet handed to the kernel
    DWORD deferred_error = 0;    // an error met while flushing, reported by the next call
};

}  // namespace win::posix
