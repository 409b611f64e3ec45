// The printer simulator's event loop: TCP listeners on chosen addresses,
// pseudo-terminals standing in for serial and parallel ports, and devices
// that are there already (terminals, USB printer gadgets) served as the
// printer's end of their link, each with a printer protocol session, all
// served from one thread with poll().
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "protocol/links.h"
#include "tools/printer-sim/fault_options.h"
#include "tools/printer-sim/frame_store.h"
#include "tools/printer-sim/line_pacer.h"
#include "tools/printer-sim/printer_session.h"

namespace kivo::sim {

struct Faults {
    bool silent = false;
    bool bad_answer = false;
    bool nak = false;
    int accept_delay_ms = 0;          // wait this long before taking a connection
    std::uint64_t cut_after = 0;      // drop the connection / hang up after this many bytes (0: never)
    bool stall = false;               // stop reading once a frame begins
    // With this many bytes of a frame still to come (header and checksum are
    // frame bytes; 0: never), stop reading for stall_at_ms, then read on.
    std::uint64_t stall_at_left = 0;
    int stall_at_ms = 0;
    // With this many bytes of a frame still to come (0: never), close the
    // sending half of the connection, then reset it with those bytes unread;
    // a line is hung up there.
    std::uint64_t reset_at_left = 0;
    // With this many bytes of a frame still to come (0: never), a USB
    // printer gadget reports status_at_state until the frame ends.
    std::uint64_t status_at_left = 0;
    PrinterState status_at_state = PrinterState::PaperOut;
};

struct SimOptions {
    std::vector<std::string> tcp_addresses;
    int tcp_port = protocol::kPrinterTcpPort;
    int rcvbuf = 0;  // receive buffer of the connections (SO_RCVBUF; the kernel doubles it); 0: the default
    std::vector<std::string> serial_paths;
    std::vector<std::string> parallel_paths;
    std::vector<DeviceArgument> devices;  // devices served as they are
    int baud = 0;  // pacing of the serial lines in bit/s; 0: as fast as they come
    std::string store;
    bool once = false;
    PrinterBehaviour behaviour;
    Faults faults;
};

class Simulator {
public:
    explicit Simulator(SimOptions options);
    ~Simulator();
    Simulator(const Simulator&) = delete;
    Simulator& operator=(const Simulator&) = delete;

    // Opens every listener, line and device. Returns 0, or (with a message)
    // the exit status: 1 when one cannot be opened, 64 when the faults asked
    // for do not fit what is served.
    int Start();
    // Serves until SIGINT/SIGTERM (or, with --once, the first frame). Returns
    // the exit status.
    int Run();

private:
    struct Endpoint;
    bool OpenLine(Endpoint& line);
    // Opens a device endpoint's device; false with `error` when it cannot.
    bool OpenDevice(Endpoint& device, std::string& error);
    // A device given up is opened again after a while: hung up on purpose
    // (`failure` empty), or closed after it failed (`failure` says how; told
    // once until it is served again).
    void CloseDevice(Endpoint& device, const std::string& failure);
    void ReopenDevice(Endpoint& device);
    // Sets a USB device's port status; a device that refuses is reported once.
    void SetPortStatus(Endpoint& device, std::uint8_t status);
    void ServeReadable(Endpoint& e);
    void Flush(Endpoint& e);
    void EndConnection(Endpoint& e, const char* why);
    void TakeFrames(Endpoint& e);
    // The stall or reset placed by the frame's end, when the frame reached it.
    void CheckFrameMark(Endpoint& e);
    void ResetConnection(Endpoint& e);
    // The USB port status placed by the frame's end (--status-at), when the
    // frame reached it, and the ready status back once the frame is over.
    void CheckStatusMark(Endpoint& e);
    void EndStatus(Endpoint& e);
    // The --status-at mark of a served USB device; 0 for anything else.
    std::uint64_t StatusMarkOf(const Endpoint& e) const;
    // A device whose read failed: what it held of a frame noted, closed and
    // opened again in a while.
    void DeviceFailed(Endpoint& e, const std::string& failure);
    int NextTimeoutMs(LinePacer::Time pace_now) const;
    void OnTimers();

    SimOptions options_;
    FrameStore store_;
    std::vector<std::unique_ptr<Endpoint>> endpoints_;
    int signal_fd_ = -1;
    bool done_ = false;
};

}  // namespace kivo::sim
