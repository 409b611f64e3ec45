// The printer side of a pseudo-terminal: the test holds the master and plays
// the printer; the program under test opens the slave as a serial or
// parallel port.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include <termios.h>

#include "platform/posix/unique_fd.h"

namespace kivo::test {

// A pseudo-terminal pair; the master side is non-blocking.
class PseudoTerminal {
public:
    using Bytes = std::vector<std::uint8_t>;

    PseudoTerminal();

    bool ok() const { return master_.IsValid(); }
    int master() const { return master_.Get(); }
    const std::string& slave_path() const { return slave_path_; }
    void CloseMaster() { master_.Reset(); }

    // Hands bytes to the port's input, as the printer sends them.
    bool Send(const Bytes& bytes);

    // What the port sent: exactly n bytes, or fewer when timeout_ms passes.
    Bytes Receive(std::size_t n, int timeout_ms = 2000);

    // The slave's line settings (a master reports its slave's).
    termios SlaveSettings() const;
    // Sets the slave's line settings, as a console or another program left
    // them; false with errno on failure.
    bool SetSlaveSettings(const termios& t);

    // Line settings a console might have: 38400 baud, line editing and echo,
    // no hardware flow control (stty 38400 icanon echo -crtscts).
    static termios ConsoleSettings(const termios& from);

private:
    win::posix::UniqueFd master_;
    std::string slave_path_;
};

}  // namespace kivo::test
