// A device node that exists already, served as the printer's end of a link:
// a terminal (a UART, a USB serial adapter, one end of a pseudo-terminal) or
// a USB printer gadget's node (/dev/g_printerN). Nothing is ever made or
// replaced at its path. A terminal is set raw (8N1, no flow control, the
// modem lines ignored) and given back the settings it was found with when it
// is closed. A USB printer gadget's port status, which the host reads, is set
// through the gadget's ioctl.
#pragma once

#include <termios.h>

#include <cstdint>
#include <optional>
#include <string>

#include "platform/posix/unique_fd.h"
#include "tools/printer-sim/fault_options.h"

namespace kivo::sim {

// The port status bytes a USB printer answers GET_PORT_STATUS with (IEEE
// 1284: selected, no error, paper present when ready).
std::uint8_t ReadyPortStatus();
// The port status of a printer in `state`: out of paper (the paper-empty bit
// added), off line (no longer selected) or in error (the no-error bit
// cleared), each of the other bits as when ready.
std::uint8_t PortStatusOf(PrinterState state);

class ServedDevice {
public:
    ServedDevice() = default;
    ~ServedDevice();
    ServedDevice(const ServedDevice&) = delete;
    ServedDevice& operator=(const ServedDevice&) = delete;

    // Opens `path` (never creating anything): a character device only, and
    // with `need_terminal` a terminal only; a terminal is set raw, at `baud`
    // bit/s when it is not 0. False with `error` saying what is at the path
    // or why it could not be opened or set.
    bool Open(const std::string& path, bool need_terminal, int baud, std::string& error);

    bool IsOpen() const { return fd_.IsValid(); }
    int fd() const { return fd_.Get(); }
    bool is_terminal() const { return saved_.has_value(); }

    // Hangs up as far as the device can: a terminal's speed goes to 0 (DTR
    // and RTS drop), then its settings are put back; then it is closed.
    void HangUp();
    // Closes it, a terminal's settings put back first.
    void Close();

    // Sets a USB printer gadget's port status; false with errno set when the
    // device would not take it.
    bool SetPortStatus(std::uint8_t status);

private:
    win::posix::UniqueFd fd_;
    std::optional<termios> saved_;  // a terminal's settings as found
};

}  // namespace kivo::sim
