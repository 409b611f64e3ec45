// The printer simulator's event loop: TCP listeners on chosen addresses and
// pseudo-terminals standing in for serial and parallel ports, each with a
// printer protocol session, all served from one thread with poll().
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "protocol/links.h"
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
};

// Reads "BYTES:MS" of --stall-at: two whole numbers, BYTES at least 1 and MS
// from 1 to 600000. Returns an empty text, or what is wrong with it.
std::string ParseStallAt(const std::string& text, std::uint64_t& bytes, int& ms);

struct SimOptions {
    std::vector<std::string> tcp_addresses;
    int tcp_port = protocol::kPrinterTcpPort;
    int rcvbuf = 0;  // receive buffer of the connections (SO_RCVBUF; the kernel doubles it); 0: the default
    std::vector<std::string> serial_paths;
    std::vector<std::string> parallel_paths;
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

    // Opens every listener and line; false (with a message) when one cannot be opened.
    bool Start();
    // Serves until SIGINT/SIGTERM (or, with --once, the first frame). Returns
    // the exit status.
    int Run();

private:
    struct Endpoint;
    bool OpenLine(Endpoint& line);
    void ServeReadable(Endpoint& e);
    void Flush(Endpoint& e);
    void EndConnection(Endpoint& e, const char* why);
    void TakeFrames(Endpoint& e);
    // The stall or reset placed by the frame's end, when the frame reached it.
    void CheckFrameMark(Endpoint& e);
    void ResetConnection(Endpoint& e);
    int NextTimeoutMs(LinePacer::Time pace_now) const;
    void OnTimers();

    SimOptions options_;
    FrameStore store_;
    std::vector<std::unique_ptr<Endpoint>> endpoints_;
    int signal_fd_ = -1;
    bool done_ = false;
};

}  // namespace kivo::sim
