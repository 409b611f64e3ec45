// The printer device drivers as the ports behind them: lp (the parallel port)
// and usblp (the USB printer class). Which driver a device node belongs to,
// how a write to it is done so that success means the printer has the bytes
// (printer_write.h), and how its input is thrown away. Kept apart from the
// terminal code: these drivers have no line settings, no output queue and,
// for lp, no poll.
#pragma once

#include <sys/stat.h>

#include "platform/posix/device_transfer.h"
#include "platform/posix/kernel_objects.h"

namespace win::posix {

// The driver of an opened character device that is no terminal: known by its
// device numbers, else by the name the device was opened under
// (named_driver: LPTn, or a USB printer's interface path).
PrinterDriver PrinterDriverOf(const struct stat& st, PrinterDriver named_driver);

// Writes op's bytes to a printer device (file.driver is LinePrinter or
// UsbPrinter) within the write time-out of file's COMMTIMEOUTS.
IoOutcome WritePrinter(FileObject& file, PendingIo& op, bool may_wait, DWORD& error);

// Throws away what a device that is no terminal has ready to read.
void DiscardInput(int fd);

}  // namespace win::posix
