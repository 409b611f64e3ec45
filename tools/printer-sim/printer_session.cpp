#include "tools/printer-sim/printer_session.h"

#include <algorithm>
#include <cstring>

namespace kivo::sim {
namespace {

constexpr std::uint8_t kProbe[6] = {0x1B, 0x3D, 0x01, 0x1D, 0x49, 0x01};
constexpr std::uint8_t kChallengeHead[3] = {0x1C, 0x5E, 0x3F};
constexpr std::size_t kChallengeLength = 9;
constexpr char kEscText[] = "F/W DOWNLOAD#";
constexpr std::size_t kEscHeaderLength = 18;
constexpr std::size_t kShortHeaderLength = 6;
// A frame longer than this is no frame of ours; the header is taken as stray.
constexpr std::uint32_t kMaxPayload = 0xFFFFFF;

// How many bytes the request or header that begins with these bytes needs,
// 0 when it is clearly neither (so the first byte is stray), or the number of
// bytes needed to decide.
std::size_t NeededLength(const std::vector<std::uint8_t>& h) {
    const std::uint8_t first = h[0];
    if (first != 0x1B && first != 0x1C && first != 0x1D) {
        return 0;
    }
    if (h.size() < 2) {
        return 2;
    }
    const std::uint8_t second = h[1];
    if (first == 0x1B && second == 0x3D) return sizeof kProbe;
    if (first == 0x1B && second == 0x23) return kEscHeaderLength;
    if (first == 0x1C && second == 0x5E) return kChallengeLength;
    if ((first == 0x1C || first == 0x1D) && second == 0x7E) return kShortHeaderLength;
    return 0;
}

}  // namespace

std::uint32_t FixedLengthOfKind(int kind) {
    switch (kind) {
    case 1: return 0x30000;
    case 2: return 0x40000;
    case 3: return 0x8000;
    case 4:
    case 5: return 0x70000;
    case 7: return 0x100000;
    default: return 0;
    }
}

PrinterSession::PrinterSession(PrinterBehaviour behaviour, SimLink link)
    : behaviour_(std::move(behaviour)), link_(link) {}

std::vector<ReceivedFrame> PrinterSession::TakeFrames() {
    std::vector<ReceivedFrame> out;
    out.swap(done_);
    return out;
}

std::uint64_t PrinterSession::BytesLeftInFrame() const {
    switch (state_) {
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
            header_.push_back(data[i++]);
            state_ = State::Header;
            StartFrameOrRequest(reply);
            break;
        }
        case State::Payload: {
            // Take as much of the payload as has come.
            const std::size_t want = frame_.length - frame_.payload.size();
            const std::size_t n = std::min(want, size - i);
            for (std::size_t k = 0; k < n; ++k) {
                running_xor_ ^= data[i + k];
            }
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

    if (header_[0] == 0x1B && header_[1] == 0x3D) {
        if (std::equal(header_.begin(), header_.end(), kProbe)) {
            ++probes_;
            if (!behaviour_.silent) {
                reply.insert(reply.end(), behaviour_.model_id.begin(), behaviour_.model_id.end());
            }
        } else {
            stray_ += header_.size();
        }
        header_.clear();
        state_ = State::Idle;
        return;
    }
    if (header_[0] == 0x1C && header_[1] == 0x5E) {
        if (std::equal(kChallengeHead, kChallengeHead + 3, header_.begin())) {
            ++challenges_;
            for (std::size_t k = 0; k < 5; ++k) {
                std::uint8_t answer = static_cast<std::uint8_t>(header_[3 + k] ^ behaviour_.answer_mask[k]);
                if (behaviour_.bad_answer && k == 0) {
                    answer = static_cast<std::uint8_t>(answer ^ 0xFF);
                }
                reply.push_back(answer);
            }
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
    const std::vector<std::uint8_t>& h = header_;
    std::uint32_t length = 0;
    if (h[0] == 0x1D) {  // GS ~ type L2 L1 L0
        length = (std::uint32_t{h[3]} << 16) | (std::uint32_t{h[4]} << 8) | h[5];
        frame_.kind = h[2] >= 0x11 && h[2] <= 0x14 ? h[2] - 0x10 : 0;
    } else if (h[0] == 0x1B) {  // ESC # "F/W DOWNLOAD#" L2 L1 L0
        length = (std::uint32_t{h[15]} << 16) | (std::uint32_t{h[16]} << 8) | h[17];
        frame_.kind = std::memcmp(h.data() + 2, kEscText, 13) == 0 ? 5 : 0;
    } else {  // FS ~ L2 L1 L0 type
        length = (std::uint32_t{h[2]} << 16) | (std::uint32_t{h[3]} << 8) | h[4];
        frame_.kind = h[5] >= 1 && h[5] <= 3 ? h[5] + 5 : 0;
    }
    frame_.length = std::min(length, kMaxPayload);
    const std::uint32_t fixed = FixedLengthOfKind(frame_.kind);
    frame_.header_ok = frame_.kind != 0 && (fixed == 0 || fixed == length);
    frame_.payload.reserve(frame_.length);
    header_.clear();
    state_ = frame_.length == 0 ? State::Checksum : State::Payload;
}

void PrinterSession::FinishFrame(std::uint8_t checksum, std::vector<std::uint8_t>& reply) {
    frame_.checksum_ok = checksum == running_xor_;
    const bool good = frame_.header_ok && frame_.checksum_ok;
    if (link_ == SimLink::Serial && frame_.kind >= 1 && frame_.kind <= 5) {
        // A serial firmware frame is answered with four bytes; '0' first when good.
        const bool accept = good && !behaviour_.nak;
        const std::uint8_t answer[4] = {static_cast<std::uint8_t>(accept ? '0' : 'E'), 'K', '\r', '\n'};
        reply.insert(reply.end(), answer, answer + 4);
    }
    done_.push_back(std::move(frame_));
    frame_ = ReceivedFrame{};
    state_ = State::Idle;
}

}  // namespace kivo::sim
