// Serial terminals: a real serial port, a USB serial adapter, or a
// pseudo-terminal standing in for either. What the comm code does to a
// terminal beyond moving bytes: binary mode, modem lines, the driver's line
// error counters, the open and the close, the wait for the output before a
// read, and the purge. Kept apart from the lp and usblp devices, which have
// none of this, and from the line settings (line_settings.cpp), which only
// the serial link sets.
//
// Where Linux cannot do what Windows does, the backend does this instead:
//  - A write on Linux returns once the tty has queued the bytes, not when they
//    have been sent. Before each read on a terminal, and in FlushFileBuffers,
//    the output queue is watched until it is empty and the line clock has
//    passed (comm_drain.h); if the queue stops falling for longer than the
//    per-byte write time-out (else the constant one, else 5 s), the read
//    fails with ERROR_SEM_TIMEOUT. Writes return as soon as the driver took
//    the bytes, and move the line clock on.
//  - The close of a terminal waits for its output queue as the read does
//    (without the line clock) and then throws away what is left, so it
//    never hangs in the tty's 30 s closing wait.
//  - A terminal is put into exclusive mode (TIOCEXCL) on open, which keeps
//    other programs out except those running as root, and into low latency
//    mode (ASYNC_LOW_LATENCY) where the driver takes it: a USB serial
//    adapter otherwise holds received bytes for its latency timer (16 ms on
//    FTDI chips), which splits a printer's short answers across the 10 ms
//    interval time-out. The flag is put back at close.
//  - The line settings the open found (speed, frame, flow control, echo and
//    line editing) are put back at close, after the output drained or was
//    thrown away: the terminal may be a console or another program's line,
//    which must not find it changed.
#pragma once

#include <termios.h>

#include "platform/posix/kernel_objects.h"
#include "platform/win_types.h"

namespace win::posix {

// Binary, as a Windows comm handle always is: no echo, no line editing, no
// signals, no translation of input or output, 8 bits without parity, the
// modem's carrier ignored, a read takes what is there. The speed, the stop
// bits and CTS flow control stay as they are.
void ApplyRawMode(termios& t);

// tcsetattr(TCSANOW), again when a signal interrupts it.
int SetAttributes(int fd, const termios& t);

// Reads the modem lines; false where the port has none (pseudo-terminals).
bool ModemLines(int fd, int& bits, int& error);

// Raises or lowers one modem line; a port without modem lines is fine.
bool SetModemLine(int fd, int line, bool raise, int& error);

// Line errors counted by the driver since the last look, as CE_* flags.
DWORD NewLineErrors(int fd, LineErrorCounts& seen);

// Waits for the terminal's output to leave before a read (comm_drain.h).
bool DrainBeforeRead(const FileObject& file, DWORD& error);

// Empties the driver's output (PURGE_TXCLEAR) and input (PURGE_RXCLEAR)
// queues as dwFlags asks; false with errno in error on failure.
bool PurgeTerminal(int fd, DWORD dwFlags, int& error);

// The output side of ClearCommError's COMSTAT: the bytes still queued, and
// whether CTS holds the output back; false with errno in error on failure.
bool TerminalOutputState(int fd, COMSTAT& stat, int& error);

}  // namespace win::posix
