/*
 * Turns a byte stream that may be cut anywhere into replies and checked frames. Feed drives a
 * state machine that keeps its place between calls: bytes gather in header_ until they form a
 * probe, a challenge or a frame header, and a header leads on to the payload and one checksum
 * byte. Probes and challenges are answered in the caller's reply as soon as they are whole.
 * Finished frames, good or bad, wait in done_ until TakeFrames collects them.
 */
#include "tools/printer-sim/printer_session.h"

#include <algorithm>

#include "protocol/checksum.h"
#include "protocol/frame_header.h"
#include "protocol/probe.h"
#include "protocol/serial_answer.h"

namespace kivo::sim {
namespace {

using protocol::kChallengeHead;
using protocol::kFirmwareHeaderLead;
using protocol::kFontHeaderLead;
using protocol::kProbeRequest;
using protocol::kTempHeaderLead;

// The two bytes that tell the requests and headers apart.
template <std::size_t N>
bool Leads(const std::vector<std::uint8_t>& h, const std::array<std::uint8_t, N>& known) {
    // Needs at least two bytes in h; NeededLength makes sure of that before any lead is compared.
    return h[0] == known[0] && h[1] == known[1];
}

// True when `first` may begin a request or a header.
bool MayBegin(std::uint8_t first) {
    return first == kProbeRequest[0] || first == kTempHeaderLead[0] ||
           first == kChallengeHead[0] || first == kFontHeaderLead[0] ||
           first == kFirmwareHeaderLead[0];
}

// How many bytes the request or header that begins with these bytes needs,
// 0 when it is clearly neither (so the first byte is stray), or the number of
// bytes needed to decide.
std::size_t NeededLength(const std::vector<std::uint8_t>& h) {
    if (!MayBegin(h[0])) {
        return 0;
    }
    if (h.size() < 2) {
        return 2;
    }
    if (Leads(h, kProbeRequest)) return kProbeRequest.size();
    if (Leads(h, kTempHeaderLead)) return protocol::kTempHeaderLength;
    if (Leads(h, kChallengeHead)) return protocol::kChallengeLength;
    if (Leads(h, kFontHeaderLead) || Leads(h, kFirmwareHeaderLead)) {
        return protocol::kShortHeaderLength;
    }
    // Only the first byte is given up here, because the second may itself begin a request.
    return 0;
}

}  // namespace

PrinterSession::PrinterSession(PrinterBehaviour behaviour, SimLink link)
    : behaviour_(std::move(behaviour)), link_(link) {}

std::vector<ReceivedFrame> PrinterSession::TakeFrames() {
    std::vector<ReceivedFrame> out;
    out.swap(done_);
    return out;
}

std::uint64_t PrinterSession::BytesLeftInFrame() const {
    switch (state_) {
    // The 1 is the checksum byte: with a length of 100 and 40 bytes taken, 61 are still to come.
    case State::Payload: return std::uint64_t{frame_.length} - frame_.payload.size() + 1;
    case State::Checksum: return 1;
    default: return 0;
    }
}

void PrinterSession::Feed(const std::uint8_t* data, std::size_t size,
                          std::vector<std::uint8_t>& reply) {
    std::size_t i = 0;
    while (i < size) {
        switch (state_) {
        case State::Idle:
        case State::Header: {
            // One byte at a time, so that header_ stops exactly at the needed length and no
            // payload byte ends up in it.
            header_.push_back(data[i++]);
            state_ = State::Header;
            StartFrameOrRequest(reply);
            break;
        }
        case State::Payload: {
            // Take as much of the payload as has come.
            const std::size_t want = frame_.length - frame_.payload.size();
            // The input may run past this frame. With 10 bytes wanted and 25 at hand, 10 go to the
            // payload, the next is the checksum and the last 14 are read as a new header.
            const std::size_t n = std::min(want, size - i);
            running_xor_ ^= protocol::XorChecksum(data + i, n);
            frame_.payload.insert(frame_.payload.end(), data + i, data + i + n);
            i += n;
            if (frame_.payload.size() == frame_.length) {
                state_ = State::Checksum;
            }
            break;
        }
        case State::Checksum:
            FinishFrame(data[i++], reply);
            break;
        }
    }
}

void PrinterSession::StartFrameOrRequest(std::vector<std::uint8_t>& reply) {
    // Drop stray leading bytes until the buffer starts something we know.
    while (!header_.empty()) {
        const std::size_t needed = NeededLength(header_);
        if (needed == 0) {
            // The loop then judges the byte that is left on its own, so a request right behind a
            // stray byte is still found.
            header_.erase(header_.begin());
            ++stray_;
            continue;
        }
        if (header_.size() < needed) {
            return;  // wait for more
        }
        break;
    }
    if (header_.empty()) {
        state_ = State::Idle;
        return;
    }

    if (Leads(header_, kProbeRequest)) {
        // header_ holds exactly the probe's length by now, so the comparison stays within
        // kProbeRequest.
        if (std::equal(header_.begin(), header_.end(), kProbeRequest.begin())) {
            ++probes_;
            if (!behaviour_.silent) {
                reply.insert(reply.end(), behaviour_.model_id.begin(), behaviour_.model_id.end());
            }
        } else {
            // A wrong request is dropped whole and not searched for another start.
            stray_ += header_.size();
        }
        header_.clear();
        state_ = State::Idle;
        return;
    }
    if (Leads(header_, kChallengeHead)) {
        // Only the head is fixed; the bytes from kChallengeBytesAt on are input to the answer.
        if (std::equal(kChallengeHead.begin(), kChallengeHead.end(), header_.begin())) {
            ++challenges_;
            const std::uint8_t* bytes = header_.data() + protocol::kChallengeBytesAt;
            protocol::ChallengeBytes answer = protocol::AnswerTo(bytes, behaviour_.answer_mask);
            if (behaviour_.bad_answer) {
                // Flipping every bit makes the byte differ whatever it was: 0x3C becomes 0xC3.
                answer[0] = static_cast<std::uint8_t>(answer[0] ^ 0xFF);
            }
            reply.insert(reply.end(), answer.begin(), answer.end());
        } else {
            stray_ += header_.size();
        }
        header_.clear();
        state_ = State::Idle;
        return;
    }
    FinishHeader();
}

void PrinterSession::FinishHeader() {
    frame_ = ReceivedFrame{};
    running_xor_ = 0;
    const protocol::FrameHeader header = protocol::ReadFrameHeader(header_.data());
    frame_.kind = header.kind;
    // The cap bounds what is reserved and collected. The check below uses the length as sent, so a
    // frame of a fixed-length kind cannot pass by being cut to size.
    frame_.length = std::min(header.length, protocol::kMaxPayloadLength);
    const std::uint32_t fixed = FixedLengthOfKind(frame_.kind);
    frame_.header_ok = frame_.kind != 0 && (fixed == 0 || fixed == header.length);
    frame_.payload.reserve(frame_.length);
    header_.clear();
    // An empty payload goes straight to its checksum, which has to be 0 because running_xor_ has
    // just been cleared.
    state_ = frame_.length == 0 ? State::Checksum : State::Payload;
}

void PrinterSession::FinishFrame(std::uint8_t checksum, std::vector<std::uint8_t>& reply) {
    frame_.checksum_ok = checksum == running_xor_;
    const bool good = frame_.header_ok && frame_.checksum_ok;
    if (link_ == SimLink::Serial && protocol::IsAnsweredOnSerial(frame_.kind)) {
        // A serial firmware frame is answered with four bytes; '0' first when good.
        const protocol::SerialAnswer answer = protocol::MakeSerialAnswer(good && !behaviour_.nak);
        reply.insert(reply.end(), answer.begin(), answer.end());
    }
    done_.push_back(std::move(frame_));
    // The move leaves frame_ in an unspecified state, so a fresh one takes its place.
    frame_ = ReceivedFrame{};
    state_ = State::Idle;
}

}  // namespace kivo::sim
