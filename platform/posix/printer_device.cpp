// lp and usblp: driver, writes, discarded input (printer_device.h).
#include "platform/posix/printer_device.h"

#include <poll.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cstddef>

#include "platform/posix/errno_map.h"
#include "platform/posix/printer_write.h"

namespace win::posix {

// Tells printer drivers apart by device number, writes to a printer within a time limit and throws
// away its pending input. A node that matches neither driver keeps the caller's named_driver, as
// character device 180:16 does. WritePrinter chooses its port and write loop by file.driver.
PrinterDriver PrinterDriverOf(const struct stat& st, PrinterDriver named_driver) {
    constexpr unsigned kLpMajor = 6;
    constexpr unsigned kUsbMajor = 180;  // usblp has its minors 0 to 15
    const unsigned major_number = major(st.st_rdev);
    if (S_ISCHR(st.st_mode) && major_number == kLpMajor) {
        return PrinterDriver::LinePrinter;
    }
    if (S_ISCHR(st.st_mode) && major_number == kUsbMajor && minor(st.st_rdev) < 16) {
        return PrinterDriver::UsbPrinter;
    }
    return named_driver;
}

IoOutcome WritePrinter(FileObject& file, PendingIo& op, bool may_wait, DWORD& error) {
    const std::uint64_t limit_ms = WriteLimitMs(file.timeouts, op.requested);
    // The limit counts from the start of the operation, not from this call: started at 5000 with a
    // limit of 2000, it ends at 7000 however often it is resumed. A limit of 0 means no deadline.
    const std::uint64_t deadline =
        limit_ms != 0 ? SaturatingAdd(op.started_ms, limit_ms) : kNoDeadline;
    const int fd = file.fd.Get();
    std::size_t done = op.done;
    int driver_error = 0;
    PrinterWriteResult result = PrinterWriteResult::Complete;
    if (file.driver == PrinterDriver::UsbPrinter) {
        // Always waited for here, also when overlapped: it then completes at once.
        UsbPrinterWritePort port(fd);
        result = WriteBlocking(port, op.write_buffer, op.requested, deadline, done, driver_error);
    } else {
        LinePrinterWritePort port(fd);
        result = WriteRetrying(port, op.write_buffer, op.requested, deadline, may_wait, done,
                               driver_error);
    }
    // Stored before the result is examined, so a timed-out or failed write also keeps its partial
    // count.
    op.done = static_cast<DWORD>(done);
    switch (result) {
    case PrinterWriteResult::Complete: return IoOutcome::Complete;
    case PrinterWriteResult::TimedOut: return IoOutcome::TimedOut;
    case PrinterWriteResult::Incomplete: return IoOutcome::Incomplete;
    case PrinterWriteResult::Failed: break;
    }
    error = ErrorFromErrno(driver_error);
    return IoOutcome::Failed;
}

void DiscardInput(int fd) {
    unsigned char sink[4096];
    // At most 64 reads of 4096 bytes, 262144 in all, so a device that keeps sending cannot hold
    // the caller here.
    for (int i = 0; i < 64; ++i) {
        pollfd p{fd, POLLIN, 0};
        // The zero timeout makes poll return at once, and read is reached only when input is
        // waiting.
        if (::poll(&p, 1, 0) <= 0 || (p.revents & POLLIN) == 0) {
            return;
        }
        if (::read(fd, sink, sizeof sink) <= 0) {
            return;
        }
    }
}

}  // namespace win::posix
