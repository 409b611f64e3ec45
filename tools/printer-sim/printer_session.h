// The printer's side of the protocol, independent of any link: bytes come in,
// replies go out, and each complete download frame is checked (header, length,
// checksum) and handed over. The simulator runs one session per connection or
// line; tests run it behind the fake platform.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "protocol/challenge.h"
#include "protocol/download_kind.h"
#include "protocol/image_window.h"

namespace kivo::sim {

// The link the printer is reached on, as the protocol names it.
using SimLink = protocol::FrameLink;

struct PrinterBehaviour {
    protocol::AnswerMask answer_mask{};
    std::string model_id = "KIVO-SIM ";  // the probe reply; a present printer's ends with a space
    bool silent = false;      // no probe reply
    bool bad_answer = false;  // a wrong challenge answer
    bool nak = false;         // refuse serial firmware frames
};

struct ReceivedFrame {
    int kind = 0;                    // 1..8, 0 when the header named none
    std::uint32_t length = 0;        // payload length from the header
    bool header_ok = false;          // a known header whose length fits the kind
    bool checksum_ok = false;
    std::vector<std::uint8_t> payload;
};

class PrinterSession {
public:
    PrinterSession(PrinterBehaviour behaviour, SimLink link);

    // Takes bytes from the link; appends what the printer answers to `reply`.
    void Feed(const std::uint8_t* data, std::size_t size, std::vector<std::uint8_t>& reply);

    // Frames completed since the last call.
    std::vector<ReceivedFrame> TakeFrames();

    // Bytes that were neither a request nor part of a frame.
    std::size_t stray_bytes() const { return stray_; }
    // True while a frame has begun but not ended.
    bool InFrame() const { return state_ == State::Payload || state_ == State::Checksum; }
    // Bytes still to come before the frame that has begun ends (payload and
    // checksum); 0 outside a frame. Known as soon as the header is read.
    std::uint64_t BytesLeftInFrame() const;
    std::uint64_t probes() const { return probes_; }
    std::uint64_t challenges() const { return challenges_; }

private:
    enum class State { Idle, Header, Payload, Checksum };

    void StartFrameOrRequest(std::vector<std::uint8_t>& reply);
    void FinishHeader();
    void FinishFrame(std::uint8_t checksum, std::vector<std::uint8_t>& reply);

    PrinterBehaviour behaviour_;
    SimLink link_;
    State state_ = State::Idle;
    std::vector<std::uint8_t> header_;  // bytes of the request or header being read
    ReceivedFrame frame_;
    std::uint8_t running_xor_ = 0;
    std::vector<ReceivedFrame> done_;
    std::size_t stray_ = 0;
    std::uint64_t probes_ = 0;
    std::uint64_t challenges_ = 0;
};

// Expected payload length of a kind with a fixed window; 0 for fonts.
inline std::uint32_t FixedLengthOfKind(int kind) {
    return protocol::FixedPayloadLength(kind);
}

}  // namespace kivo::sim
