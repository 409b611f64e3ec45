/*
 * Carries out Win32 file, event, library, version and time calls with POSIX calls. CreateFileA
 * turns a port name, USB interface path or plain path into an open, locked descriptor inside a
 * FileObject; Insert stores it in objects_ under a number that serves as the HANDLE, and later
 * calls look that number up and check the object's type. Transfers on regular files are looped
 * here, while terminals and other devices go through DeviceRead and DeviceWrite. Insert, Remove,
 * the port map and the random generator share mutex_. Failures are reported by return value
 * together with SetLastError.
 */
#include "platform/posix/posix_backend.h"

#include "platform/port_names.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <time.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>

#include "platform/posix/errno_map.h"
#include "platform/posix/open_lock.h"
#include "platform/setupapi.h"

namespace win {

// Repeated calls return the same object, since ThePosixBackend keeps it in a function-local
// static.
Backend& DefaultBackend() {
    return posix::ThePosixBackend();
}

namespace posix {
namespace {

// Translates access and disposition into open(2) flags; when ok comes back false the flags must
// not be used. Access with neither GENERIC_READ nor GENERIC_WRITE becomes O_RDONLY, as open needs
// some mode. O_NOCTTY keeps a serial port from becoming the controlling terminal, whose hangup
// would signal the program, and O_CLOEXEC keeps the descriptor from passing to programs started by
// exec.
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
    // O_TRUNC is left out on purpose of order: CreateFileA empties the file only once it holds the
    // lock, so an open that is refused does not wipe a file another opener is using.
    case CREATE_ALWAYS:
    case OPEN_ALWAYS: flags |= O_CREAT; break;
    case TRUNCATE_EXISTING: break;
    default: ok = false; break;
    }
    return flags;
}

bool StartsWithNoCase(const std::string& text, const char* prefix) {
    const std::size_t n = std::strlen(prefix);
    if (text.size() < n) {
        return false;
    }
    for (std::size_t i = 0; i < n; ++i) {
        // The casts matter: tolower is undefined for negative values other than EOF, which a plain
        // char above 0x7F can be.
        if (std::tolower(static_cast<unsigned char>(text[i])) !=
            std::tolower(static_cast<unsigned char>(prefix[i]))) {
            return false;
        }
    }
    return true;
}

// Windows counts ports from 1 and the kernel from 0, so COM1 gives /dev/ttyS0 and LPT2 gives
// /dev/lp1. The name must carry a number from its fourth character on, or stoi throws; PortDevice
// makes sure of that by asking IsDevicePortName first.
std::string DefaultPortDevice(const std::string& name) {
    if (name.rfind("COM", 0) == 0) {
        return "/dev/ttyS" + std::to_string(std::stoi(name.substr(3)) - 1);
    }
    return "/dev/lp" + std::to_string(std::stoi(name.substr(3)) - 1);
}

}  // namespace

// Counts from a fixed point that setting the wall clock does not move, so differences are usable
// as timeouts. Parts of a millisecond are dropped: 12 s and 345678901 ns give 12345. The seconds
// are widened to 64 bits before the multiplication.
std::uint64_t MonotonicMs() {
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<std::uint64_t>(now.tv_sec) * 1000u +
           static_cast<std::uint64_t>(now.tv_nsec) / 1000000u;
}

// The same clock in nanoseconds; 64 bits hold several centuries of them.
std::uint64_t MonotonicNs() {
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<std::uint64_t>(now.tv_sec) * 1000000000u + static_cast<std::uint64_t>(now.tv_nsec);
}

void SleepMs(std::uint32_t ms) {
    // 1500 ms becomes 1 s and 500000000 ns; nanosleep refuses a nanosecond part of a full second
    // or more, hence the split.
    timespec request{static_cast<time_t>(ms / 1000u), static_cast<long>(ms % 1000u) * 1000000L};
    timespec remaining{};
    while (::nanosleep(&request, &remaining) != 0 && errno == EINTR) {
        // After a signal only the rest is slept, so interruptions neither shorten the pause nor
        // start it over.
        request = remaining;
    }
}

// Built on the first call, and by one thread only even when several arrive together, so code that
// runs during static initialization can use it too.
PosixBackend& ThePosixBackend() {
    static PosixBackend backend;
    return backend;
}

PosixBackend::PosixBackend() = default;
PosixBackend::~PosixBackend() = default;

// Takes ownership and hands out the handle value. Values go up in steps of 4, and Remove does not
// give one back for reuse, so a stale handle does not come to mean a newer object.
std::uintptr_t PosixBackend::Insert(std::unique_ptr<KernelObject> object) {
    std::lock_guard lock(mutex_);
    const std::uintptr_t value = next_handle_;
    next_handle_ += 4;
    objects_.emplace(value, std::move(object));
    return value;
}

// Gives ownership to the caller, or null for an unknown value. The object is destroyed when the
// caller lets go of it, after mutex_ is released, so a slow close does not hold up other threads'
// handle calls.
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

std::size_t PosixBackend::OpenHandleCount() const {
    std::lock_guard lock(mutex_);
    return objects_.size();
}

void PosixBackend::SetPortDevice(const std::string& port_name, const std::string& device_path) {
    std::lock_guard lock(mutex_);
    port_devices_[port_name] = device_path;
}

// Gives an empty string for a name that is no port. A device set through SetPortDevice wins over
// the default node, and the result is a copy, so it stays valid when the map changes later.
std::string PosixBackend::PortDevice(const std::string& port_name) const {
    if (!IsDevicePortName(port_name)) {
        return {};
    }
    std::lock_guard lock(mutex_);
    auto it = port_devices_.find(port_name);
    return it != port_devices_.end() ? it->second : DefaultPortDevice(port_name);
}

// Works in a fixed order: resolve the name, open, check the type, lock, truncate, prepare the
// device, and only then insert. A handle therefore exists only for an object that passed every
// step; each failure sets the last error and returns INVALID_HANDLE_VALUE, not null.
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
    // The creating dispositions add O_CREAT, which would leave an ordinary file under /dev when
    // the port's node is absent.
    if (is_port && dwCreationDisposition != OPEN_EXISTING) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_HANDLE_VALUE;
    }

    // Opened non-blocking so that a FIFO or a port without carrier cannot
    // hang the open; blocking I/O is restored below unless overlapped I/O
    // was asked for.
    UniqueFd fd(::open(path.c_str(), flags, 0666));
    if (!fd.IsValid()) {
        SetLastError(ErrorFromErrno(errno));
        return INVALID_HANDLE_VALUE;
    }

    struct stat st {};
    // Asked of the descriptor and not of the path, so the answer concerns the very file that was
    // opened, even if the name has since come to mean another.
    if (::fstat(fd.Get(), &st) != 0) {
        SetLastError(ErrorFromErrno(errno));
        return INVALID_HANDLE_VALUE;
    }
    // Needed because open accepts a directory when it is opened for reading only.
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
    // Comes after the lock, so contents are dropped only when no other opener's lock excludes this
    // one. Devices have no length to cut and are passed over.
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
    // Block devices count as regular files because they have a position and are read to an end.
    // Among character devices isatty separates serial ports and other terminals from printers.
    file->kind = S_ISREG(st.st_mode) || S_ISBLK(st.st_mode)
                     ? DeviceKind::RegularFile
                     : (::isatty(fd.Get()) ? DeviceKind::Terminal : DeviceKind::Device);
    if (file->kind == DeviceKind::Device) {
        // The driver decides how writes end (printer_write.h): known by its
        // device numbers, else by the name the device was opened under.
        constexpr unsigned kLpMajor = 6;
        constexpr unsigned kUsbMajor = 180;  // usblp has its minors 0 to 15
        // The numbers come first because they hold for a plain path too: /dev/usb/lp0 opened
        // directly has named_driver None, yet with major 180 and minor 0 it is recognized as
        // UsbPrinter. The name decides only when the numbers match neither driver.
        const unsigned major_number = major(st.st_rdev);
        if (S_ISCHR(st.st_mode) && major_number == kLpMajor) {
            file->driver = PrinterDriver::LinePrinter;
        } else if (S_ISCHR(st.st_mode) && major_number == kUsbMajor && minor(st.st_rdev) < 16) {
            file->driver = PrinterDriver::UsbPrinter;
        } else {
            file->driver = named_driver;
        }
    }
    file->fd = std::move(fd);
    // O_NONBLOCK was wanted just for the open. Only that bit is cleared, with the other status
    // flags read first and written back. Devices and overlapped files keep it at this point.
    if (!file->overlapped && file->kind == DeviceKind::RegularFile) {
        const int fl = ::fcntl(file->fd.Get(), F_GETFL);
        if (fl < 0 || ::fcntl(file->fd.Get(), F_SETFL, fl & ~O_NONBLOCK) != 0) {
            SetLastError(ErrorFromErrno(errno));
            return INVALID_HANDLE_VALUE;
        }
    }
    // Runs once the descriptor is in the object, which PrepareDevice receives as a whole, and
    // before Insert, so a device that cannot be set up gets no handle.
    if (file->kind != DeviceKind::RegularFile && !PrepareDevice(*file)) {
        return INVALID_HANDLE_VALUE;  // PrepareDevice set the error
    }
    SetLastError(ERROR_SUCCESS);
    return reinterpret_cast<HANDLE>(Insert(std::move(file)));
}

// The count is zeroed before the first check, so a caller sees 0 after an early failure. A null
// buffer passes only with a length of 0. Devices have their own path; on a regular file an
// OVERLAPPED is refused and the read is finished before returning.
BOOL PosixBackend::ReadFile(HANDLE hFile, LPVOID lpBuffer, DWORD nNumberOfBytesToRead,
                            LPDWORD lpNumberOfBytesRead, OVERLAPPED* lpOverlapped) {
    if (lpNumberOfBytesRead != nullptr) {
        *lpNumberOfBytesRead = 0;
    }
    FileObject* file = Find<FileObject>(hFile);
    if (file == nullptr) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (lpBuffer == nullptr && nNumberOfBytesToRead != 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    auto* out = static_cast<unsigned char*>(lpBuffer);
    if (file->kind != DeviceKind::RegularFile) {
        return DeviceRead(*file, out, nNumberOfBytesToRead, lpNumberOfBytesRead, lpOverlapped);
    }
    if (lpOverlapped != nullptr) {
        SetLastError(ERROR_NOT_SUPPORTED);
        return FALSE;
    }
    // A synchronous read of a file delivers everything up to the end of the
    // file, even where the kernel hands it over in pieces.
    DWORD total = 0;
    while (total < nNumberOfBytesToRead) {
        const ssize_t n = ::read(file->fd.Get(), out + total, nNumberOfBytesToRead - total);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            // Bytes delivered before the error are still reported, because the file position has
            // already moved past them.
            if (lpNumberOfBytesRead != nullptr) {
                *lpNumberOfBytesRead = total;
            }
            SetLastError(errno == EIO ? ERROR_READ_FAULT : ErrorFromErrno(errno));
            return FALSE;
        }
        // End of file is a success with a short count: asking for 100 bytes with 30 left returns
        // TRUE and 30, and the next read returns TRUE and 0.
        if (n == 0) {
            break;
        }
        total += static_cast<DWORD>(n);
    }
    if (lpNumberOfBytesRead != nullptr) {
        *lpNumberOfBytesRead = total;
    }
    SetLastError(ERROR_SUCCESS);
    return TRUE;
}

// Mirrors ReadFile in its checks and its split between devices and regular files. Success means
// that the whole length was accepted by the kernel.
BOOL PosixBackend::WriteFile(HANDLE hFile, LPCVOID lpBuffer, DWORD nNumberOfBytesToWrite,
                             LPDWORD lpNumberOfBytesWritten, OVERLAPPED* lpOverlapped) {
    if (lpNumberOfBytesWritten != nullptr) {
        *lpNumberOfBytesWritten = 0;
    }
    FileObject* file = Find<FileObject>(hFile);
    if (file == nullptr) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (lpBuffer == nullptr && nNumberOfBytesToWrite != 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    const auto* in = static_cast<const unsigned char*>(lpBuffer);
    if (file->kind != DeviceKind::RegularFile) {
        return DeviceWrite(*file, in, nNumberOfBytesToWrite, lpNumberOfBytesWritten, lpOverlapped);
    }
    if (lpOverlapped != nullptr) {
        SetLastError(ERROR_NOT_SUPPORTED);
        return FALSE;
    }
    DWORD total = 0;
    while (total < nNumberOfBytesToWrite) {
        // A write may take only part of the data; the next round goes on behind it. If 4096 of
        // 10000 bytes were taken, it offers 5904 from offset 4096.
        const ssize_t n = ::write(file->fd.Get(), in + total, nNumberOfBytesToWrite - total);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            // Tells the caller how much is already in the file, so a retry need not repeat it.
            if (lpNumberOfBytesWritten != nullptr) {
                *lpNumberOfBytesWritten = total;
            }
            SetLastError(errno == EIO ? ERROR_WRITE_FAULT : ErrorFromErrno(errno));
            return FALSE;
        }
        total += static_cast<DWORD>(n);
    }
    if (lpNumberOfBytesWritten != nullptr) {
        *lpNumberOfBytesWritten = total;
    }
    SetLastError(ERROR_SUCCESS);
    return TRUE;
}

// Splits the 64-bit size: 4294967301 bytes give 1 in the high part and 5 as the return value. A
// low part can itself equal INVALID_FILE_SIZE, so the last error is set to ERROR_SUCCESS to tell
// that size from a failure.
DWORD PosixBackend::GetFileSize(HANDLE hFile, LPDWORD lpFileSizeHigh) {
    FileObject* file = Find<FileObject>(hFile);
    if (file == nullptr) {
        SetLastError(ERROR_INVALID_HANDLE);
        return INVALID_FILE_SIZE;
    }
    struct stat st {};
    if (::fstat(file->fd.Get(), &st) != 0) {
        SetLastError(ErrorFromErrno(errno));
        return INVALID_FILE_SIZE;
    }
    const auto size = static_cast<std::uint64_t>(st.st_size);
    if (lpFileSizeHigh != nullptr) {
        *lpFileSizeHigh = static_cast<DWORD>(size >> 32);
    }
    SetLastError(ERROR_SUCCESS);
    return static_cast<DWORD>(size & 0xFFFFFFFFu);
}

// Computes the absolute target first and moves only after all checks, so a refused request leaves
// the position where it was. As in GetFileSize, the last error tells a valid low part of
// 0xFFFFFFFF from a failure.
DWORD PosixBackend::SetFilePointer(HANDLE hFile, LONG lDistanceToMove, PLONG lpDistanceToMoveHigh,
                                   DWORD dwMoveMethod) {
    FileObject* file = Find<FileObject>(hFile);
    if (file == nullptr) {
        SetLastError(ERROR_INVALID_HANDLE);
        return INVALID_SET_FILE_POINTER;
    }
    if (file->kind != DeviceKind::RegularFile) {
        SetLastError(ERROR_INVALID_FUNCTION);  // ports and devices have no position
        return INVALID_SET_FILE_POINTER;
    }
    // The distance: the signed low part alone, or one signed 64-bit value.
    const std::int64_t distance =
        lpDistanceToMoveHigh == nullptr
            ? std::int64_t{lDistanceToMove}
            : static_cast<std::int64_t>(
                  (std::uint64_t{static_cast<DWORD>(*lpDistanceToMoveHigh)} << 32) |
                  static_cast<DWORD>(lDistanceToMove));
    off_t base = 0;
    struct stat st {};
    if (dwMoveMethod == FILE_CURRENT) {
        base = ::lseek(file->fd.Get(), 0, SEEK_CUR);
    } else if (dwMoveMethod == FILE_END) {
        // Both sources of base give -1 on failure with errno set, so one check below serves them;
        // FILE_BEGIN leaves base at 0.
        base = ::fstat(file->fd.Get(), &st) == 0 ? st.st_size : -1;
    } else if (dwMoveMethod != FILE_BEGIN) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_SET_FILE_POINTER;
    }
    if (base < 0) {
        SetLastError(ErrorFromErrno(errno));
        return INVALID_SET_FILE_POINTER;
    }
    std::int64_t target = 0;
    // Signed overflow is undefined in C++, so the sum is checked by the builtin before the target
    // is looked at.
    if (__builtin_add_overflow(std::int64_t{base}, distance, &target)) {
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
    if (::lseek(file->fd.Get(), static_cast<off_t>(target), SEEK_SET) < 0) {
        SetLastError(ErrorFromErrno(errno));
        return INVALID_SET_FILE_POINTER;
    }
    if (lpDistanceToMoveHigh != nullptr) {
        *lpDistanceToMoveHigh = static_cast<LONG>(static_cast<std::uint64_t>(target) >> 32);
    }
    SetLastError(ERROR_SUCCESS);
    return static_cast<DWORD>(static_cast<std::uint64_t>(target) & 0xFFFFFFFFu);
}

// Closes files and events. Sockets, device sets and modules have closing calls of their own on
// Windows, so their handles are refused and stay valid under the same value.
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
        // Must come before the descriptor is reset, since PrepareTerminalClose works on the
        // terminal while it is still open.
        if (file->kind == DeviceKind::Terminal) {
            PrepareTerminalClose(*file);
        }
        // An interrupted close counts as done: Linux has released the descriptor by then, and
        // closing it again could hit a number already given to another file.
        if (file->fd.Reset() != 0 && errno != EINTR) {
            SetLastError(ErrorFromErrno(errno));
            return FALSE;
        }
    }
    return TRUE;
}

// ReadFile and WriteFile accept an OVERLAPPED only for devices, so the device code answers for
// every operation that can be pending.
BOOL PosixBackend::GetOverlappedResult(HANDLE hFile, OVERLAPPED* lpOverlapped,
                                       LPDWORD lpNumberOfBytesTransferred, BOOL bWait) {
    FileObject* file = Find<FileObject>(hFile);
    if (file == nullptr) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (lpOverlapped == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    return DeviceOverlappedResult(*file, lpOverlapped, lpNumberOfBytesTransferred, bWait);
}

// Reports failure with null, unlike CreateFileA with its INVALID_HANDLE_VALUE. Any nonzero BOOL
// counts as true.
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

BOOL PosixBackend::GetVersionExA(OSVERSIONINFOA* lpVersionInformation) {
    if (lpVersionInformation == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // The caller fills in the size beforehand to say which structure it passed; another size is
    // refused before anything is written.
    const DWORD size = lpVersionInformation->dwOSVersionInfoSize;
    if (size != sizeof(OSVERSIONINFOA) && size != sizeof(OSVERSIONINFOEXA)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // Reported as a current NT system, version 10, so that the parallel port
    // runs with overlapped I/O as it does on current Windows.
    lpVersionInformation->dwMajorVersion = 10;
    lpVersionInformation->dwMinorVersion = 0;
    lpVersionInformation->dwBuildNumber = 19045;
    lpVersionInformation->dwPlatformId = VER_PLATFORM_WIN32_NT;
    std::memset(lpVersionInformation->szCSDVersion, 0, sizeof lpVersionInformation->szCSDVersion);
    // Only the larger structure has these fields. With the smaller size, writing them would run
    // past the caller's memory.
    if (size == sizeof(OSVERSIONINFOEXA)) {
        auto* ex = reinterpret_cast<OSVERSIONINFOEXA*>(lpVersionInformation);
        ex->wServicePackMajor = 0;
        ex->wServicePackMinor = 0;
        ex->wSuiteMask = 0;
        ex->wProductType = 1;  // workstation
        ex->wReserved = 0;
    }
    SetLastError(ERROR_SUCCESS);
    return TRUE;
}

// Loads nothing from disk: one library name is known, and the prefix test plus equal length
// amounts to a whole-name comparison without regard to case. Each successful call makes a module
// handle of its own, which FreeLibrary drops singly.
HMODULE PosixBackend::LoadLibraryA(LPCSTR lpLibFileName) {
    if (lpLibFileName == nullptr || !StartsWithNoCase(lpLibFileName, kSetupApiLibrary) ||
        std::strlen(lpLibFileName) != std::strlen(kSetupApiLibrary)) {
        SetLastError(ERROR_MOD_NOT_FOUND);
        return nullptr;
    }
    auto module = std::make_unique<ModuleObject>();
    module->name = kSetupApiLibrary;
    SetLastError(ERROR_SUCCESS);
    return reinterpret_cast<HMODULE>(Insert(std::move(module)));
}

// The handle only has to be a live module; the entry point is then looked up by name alone.
FARPROC PosixBackend::GetProcAddress(HMODULE hModule, LPCSTR lpProcName) {
    if (Find<ModuleObject>(reinterpret_cast<std::uintptr_t>(hModule)) == nullptr) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    FARPROC proc = SetupApiEntryPoint(lpProcName);
    SetLastError(proc != nullptr ? ERROR_SUCCESS : ERROR_PROC_NOT_FOUND);
    return proc;
}

BOOL PosixBackend::FreeLibrary(HMODULE hLibModule) {
    const auto value = reinterpret_cast<std::uintptr_t>(hLibModule);
    // Checked before Remove, which takes out an object of whatever type: a file or event handle
    // passed here by mistake stays open.
    if (Find<ModuleObject>(value) == nullptr) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    Remove(value);
    return TRUE;
}

LRESULT PosixBackend::SendMessageA(HWND /*hWnd*/, UINT /*Msg*/, WPARAM /*wParam*/,
                                   LPARAM /*lParam*/) {
    // No window of this program receives messages through the platform.
    SetLastError(ERROR_INVALID_HANDLE);
    return 0;
}

void PosixBackend::Sleep(DWORD dwMilliseconds) {
    // Whatever the sockets accepted keeps going out during the pause, as the
    // socket layer sends on its own on Windows; the printer has it while the
    // caller waits for its answer.
    const std::uint64_t deadline = MonotonicMs() + dwMilliseconds;
    // The loop goes on while FlushAllSockets returns true, and each wait is limited to the time
    // left. Even Sleep(0) flushes once, as the call comes before the first look at the clock.
    while (FlushAllSockets()) {
        const std::uint64_t now = MonotonicMs();
        if (now >= deadline) {
            return;
        }
        WaitForSocketRoom(static_cast<int>(deadline - now));
    }
    const std::uint64_t now = MonotonicMs();
    if (now >= deadline) {
        return;
    }
    // Only what the flushing left over is slept: if it took 120 ms of Sleep(500), 380 ms remain,
    // passed as 0 s and 380000000 ns.
    dwMilliseconds = static_cast<DWORD>(deadline - now);
    timespec request{static_cast<time_t>(dwMilliseconds / 1000),
                     static_cast<long>(dwMilliseconds % 1000) * 1000000L};
    timespec remaining{};
    while (::nanosleep(&request, &remaining) != 0 && errno == EINTR) {
        request = remaining;
    }
}

// The cast keeps the low 32 bits, so the count returns to 0 after about 49.7 days. Unsigned
// differences stay right across that point: 5 minus 0xFFFFFFFB is 10.
DWORD PosixBackend::GetTickCount() {
    return static_cast<DWORD>(MonotonicMs());
}

void PosixBackend::GetLocalTime(SYSTEMTIME* lpSystemTime) {
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    struct tm local {};
    ::localtime_r(&now.tv_sec, &local);
    // struct tm counts years from 1900 and months from 0, so 124 and 0 become 2024 and 1. The
    // weekday needs no change, as both sides start at Sunday with 0.
    lpSystemTime->wYear = static_cast<WORD>(local.tm_year + 1900);
    lpSystemTime->wMonth = static_cast<WORD>(local.tm_mon + 1);
    lpSystemTime->wDayOfWeek = static_cast<WORD>(local.tm_wday);
    lpSystemTime->wDay = static_cast<WORD>(local.tm_mday);
    lpSystemTime->wHour = static_cast<WORD>(local.tm_hour);
    lpSystemTime->wMinute = static_cast<WORD>(local.tm_min);
    lpSystemTime->wSecond = static_cast<WORD>(local.tm_sec);
    lpSystemTime->wMilliseconds = static_cast<WORD>(now.tv_nsec / 1000000);
}

int PosixBackend::rand() {
    // Next advances a state that all callers share; the lock lets each call take its own step in
    // the one sequence.
    std::lock_guard lock(mutex_);
    return random_.Next();
}

}  // namespace posix
}  // namespace win
