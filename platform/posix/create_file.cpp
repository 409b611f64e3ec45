// CreateFileA: from the name the engine opens to an open handle. A name is a
// file on disk, a port name (COM1, \\.\LPT1) or a USB printer's interface
// path; this decides which, opens the node with the sharing the caller asked
// for, and tells the kind of thing opened (file, terminal, printer device) so
// that every later call drives it the way it needs.
#include "platform/posix/posix_backend.h"

#include "platform/port_names.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/posix/errno_map.h"
#include "platform/posix/no_case.h"
#include "platform/posix/open_lock.h"
#include "platform/posix/printer_device.h"
#include "platform/posix/usb_printers.h"

namespace win::posix {
namespace {

int OpenFlagsFor(DWORD access, DWORD disposition, bool& ok) {
    ok = true;
    int flags = O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
    const bool reading = (access & GENERIC_READ) != 0;
    const bool writing = (access & GENERIC_WRITE) != 0;
    if (reading && writing) {
        flags |= O_RDWR;
    } else if (writing) {
        flags |= O_WRONLY;
    } else {
        flags |= O_RDONLY;
    }
    switch (disposition) {
    case OPEN_EXISTING: break;
    case CREATE_NEW: flags |= O_CREAT | O_EXCL; break;
    case CREATE_ALWAYS:
    case OPEN_ALWAYS: flags |= O_CREAT; break;
    case TRUNCATE_EXISTING: break;
    default: ok = false; break;
    }
    return flags;
}

}  // namespace

HANDLE PosixBackend::CreateFileA(LPCSTR lpFileName, DWORD dwDesiredAccess, DWORD dwShareMode,
                                 void* /*lpSecurityAttributes*/, DWORD dwCreationDisposition,
                                 DWORD dwFlagsAndAttributes, HANDLE /*hTemplateFile*/) {
    if (lpFileName == nullptr || *lpFileName == '\0') {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }
    bool ok = false;
    const int flags = OpenFlagsFor(dwDesiredAccess, dwCreationDisposition, ok);
    if (!ok) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_HANDLE_VALUE;
    }

    // Port names (also behind the device namespace prefix \\.\) and USB
    // printer interface paths stand for device nodes; anything else is a path.
    std::string name = lpFileName;
    std::string path = name;
    std::string port_name;  // COM1..COM10 or LPT1..LPT3 where the name is one
    bool is_port = false;
    PrinterDriver named_driver = PrinterDriver::None;
    if (StartsWithNoCase(name, "\\\\?\\usb#")) {
        named_driver = PrinterDriver::UsbPrinter;
        path = UsbDeviceNode(name);
        if (path.empty()) {
            SetLastError(ERROR_FILE_NOT_FOUND);
            return INVALID_HANDLE_VALUE;
        }
        is_port = true;
    } else {
        const std::string bare = name.rfind("\\\\.\\", 0) == 0 ? name.substr(4) : name;
        if (IsDevicePortName(bare)) {
            port_name = bare;
            path = PortDevice(bare);
            is_port = true;
            if (bare.rfind("LPT", 0) == 0) {
                named_driver = PrinterDriver::LinePrinter;
            }
        } else if (bare != name) {
            SetLastError(ERROR_FILE_NOT_FOUND);  // \\.\ with no port we know
            return INVALID_HANDLE_VALUE;
        }
    }
    if (is_port && dwCreationDisposition != OPEN_EXISTING) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_HANDLE_VALUE;
    }

    // Opened non-blocking so that a FIFO or a port without carrier cannot
    // hang the open; blocking I/O is restored below unless overlapped I/O
    // was asked for.
    // A port name whose device was opened and looked at already (a device
    // path given as the port) takes that descriptor: the path is not
    // resolved a second time, where it might lead elsewhere by now.
    UniqueFd fd = port_name.empty() ? UniqueFd() : TakePortDescriptor(port_name);
    if (fd.IsValid()) {
        const int fl = ::fcntl(fd.Get(), F_GETFL);
        if (fl < 0 || (fl & O_ACCMODE) != (flags & O_ACCMODE)) {
            SetLastError(ERROR_ACCESS_DENIED);  // opened for other access than asked now
            return INVALID_HANDLE_VALUE;
        }
    } else {
        fd.Reset(::open(path.c_str(), flags, 0666));
    }
    if (!fd.IsValid()) {
        SetLastError(ErrorFromErrno(errno));
        return INVALID_HANDLE_VALUE;
    }

    struct stat st {};
    if (::fstat(fd.Get(), &st) != 0) {
        SetLastError(ErrorFromErrno(errno));
        return INVALID_HANDLE_VALUE;
    }
    if (S_ISDIR(st.st_mode)) {
        SetLastError(ERROR_ACCESS_DENIED);  // as Windows answers for a folder
        return INVALID_HANDLE_VALUE;
    }
    if (!S_ISREG(st.st_mode) && !S_ISCHR(st.st_mode) && !S_ISBLK(st.st_mode)) {
        SetLastError(ERROR_INVALID_FUNCTION);  // FIFOs and sockets are no files here
        return INVALID_HANDLE_VALUE;
    }

    // Sharing: without any sharing the opener must be the only one; with
    // sharing, other sharing openers may join. Exclusive openers of the same
    // file or device, in this process or another, meet a sharing violation,
    // as a busy Windows port does (open_lock.h).
    if (const DWORD lock_error =
            TakeOpenLock(fd.Get(), S_ISREG(st.st_mode), (dwDesiredAccess & GENERIC_WRITE) != 0,
                         dwShareMode, ::flock);
        lock_error != ERROR_SUCCESS) {
        SetLastError(lock_error);
        return INVALID_HANDLE_VALUE;
    }
    if (S_ISREG(st.st_mode) &&
        (dwCreationDisposition == CREATE_ALWAYS || dwCreationDisposition == TRUNCATE_EXISTING)) {
        if (::ftruncate(fd.Get(), 0) != 0) {
            SetLastError(ErrorFromErrno(errno));
            return INVALID_HANDLE_VALUE;
        }
    }

    auto file = std::make_unique<FileObject>();
    file->path = path;
    file->overlapped = (dwFlagsAndAttributes & FILE_FLAG_OVERLAPPED) != 0;
    file->kind = S_ISREG(st.st_mode) || S_ISBLK(st.st_mode)
                     ? DeviceKind::RegularFile
                     : (::isatty(fd.Get()) ? DeviceKind::Terminal : DeviceKind::Device);
    if (file->kind == DeviceKind::Device) {
        // The driver decides how writes end (printer_write.h).
        file->driver = PrinterDriverOf(st, named_driver);
    }
    file->fd = std::move(fd);
    if (!file->overlapped && file->kind == DeviceKind::RegularFile) {
        const int fl = ::fcntl(file->fd.Get(), F_GETFL);
        if (fl < 0 || ::fcntl(file->fd.Get(), F_SETFL, fl & ~O_NONBLOCK) != 0) {
            SetLastError(ErrorFromErrno(errno));
            return INVALID_HANDLE_VALUE;
        }
    }
    if (file->kind != DeviceKind::RegularFile && !PrepareDevice(*file)) {
        return INVALID_HANDLE_VALUE;  // PrepareDevice set the error
    }
    SetLastError(ERROR_SUCCESS);
    return reinterpret_cast<HANDLE>(Insert(std::move(file)));
}

}  // namespace win::posix
