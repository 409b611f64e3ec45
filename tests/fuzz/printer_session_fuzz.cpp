// The simulator's side of the protocol fed arbitrary bytes in arbitrary
// pieces.
//
// Input: one byte of link and behaviour (bits 0-1 the link, 2 silent, 3 a
// wrong answer, 4 refusal, 5-6 the probe reply), five bytes of answer mask,
// one byte that seeds the piece sizes, then the bytes from the link.
//
// The session's replies, frames, stray byte count, probe and challenge
// counts and whether a frame is open are compared with a reading of the
// whole stream at once, done here from the protocol's rules:
// - the probe is 1B 3D 01 1D 49 01; six bytes that start 1B 3D but differ are
//   stray; a probe is answered with the model id unless the printer is silent;
// - a challenge is 1C 5E 3F and six more bytes; nine bytes that start 1C 5E
//   but not 1C 5E 3F are stray; the answer is bytes 3..7 XOR the answer mask
//   (the first one inverted when the printer answers wrongly);
// - a frame header is 1D 7E type L2 L1 L0, 1C 7E L2 L1 L0 type, or
//   1B 23 "F/W DOWNLOAD#" L2 L1 L0; the payload of that length and one
//   checksum byte follow; the header is good when it names a kind and the
//   length fits the kind; the checksum is good when it is the payload's XOR;
//   on the serial link a firmware frame (kinds 1 to 5) is answered with
//   "0K\r\n" when good and not refused, "EK\r\n" otherwise;
// - any other byte where a request or header must start is stray.
// Each reported frame carries exactly its length in payload. scripts/fuzz
// limits any one allocation to 64 MiB, so a header that makes the session
// reserve more than its 24 length bits say is a finding too.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "tests/fuzz/fuzz_check.h"
#include "tools/printer-sim/printer_session.h"

namespace {

using kivo::sim::PrinterBehaviour;
using kivo::sim::PrinterSession;
using kivo::sim::ReceivedFrame;
using kivo::sim::SimLink;

constexpr std::uint8_t kProbe[6] = {0x1B, 0x3D, 0x01, 0x1D, 0x49, 0x01};
constexpr char kEscText[] = "F/W DOWNLOAD#";
const char* const kModelIds[4] = {"KIVO-SIM ", "", "FUZZ PRINTER 2 ", "X"};

std::uint32_t FixedLength(int kind) {
    switch (kind) {
    case 1: return 0x30000;
    case 2: return 0x40000;
    case 3: return 0x8000;
    case 4: return 0x70000;
    case 5: return 0x70000;
    case 7: return 0x100000;
    default: return 0;
    }
}

struct Outcome {
    std::vector<std::uint8_t> reply;
    std::vector<ReceivedFrame> frames;
    std::size_t stray = 0;
    std::uint64_t probes = 0;
    std::uint64_t challenges = 0;
    bool in_frame = false;
};

std::uint32_t Length24(const std::uint8_t* p) {
    return (std::uint32_t{p[0]} << 16) | (std::uint32_t{p[1]} << 8) | p[2];
}

Outcome ReadWhole(const std::uint8_t* s, std::size_t n, const PrinterBehaviour& b, SimLink link) {
    Outcome o;
    std::size_t p = 0;
    while (p < n) {
        const std::uint8_t first = s[p];
        if (first != 0x1B && first != 0x1C && first != 0x1D) {
            ++o.stray;
            ++p;
            continue;
        }
        if (p + 1 >= n) {
            break;  // one byte cannot tell yet
        }
        const std::uint8_t second = s[p + 1];
        std::size_t need = 0;
        if (first == 0x1B && second == 0x3D) need = 6;
        if (first == 0x1B && second == 0x23) need = 18;
        if (first == 0x1C && second == 0x5E) need = 9;
        if ((first == 0x1C || first == 0x1D) && second == 0x7E) need = 6;
        if (need == 0) {
            ++o.stray;
            ++p;
            continue;
        }
        if (n - p < need) {
            break;  // the rest of the request or header has not come
        }
        const std::uint8_t* h = s + p;
        if (second == 0x3D) {
            if (std::memcmp(h, kProbe, sizeof kProbe) == 0) {
                ++o.probes;
                if (!b.silent) {
                    o.reply.insert(o.reply.end(), b.model_id.begin(), b.model_id.end());
                }
            } else {
                o.stray += need;
            }
            p += need;
            continue;
        }
        if (second == 0x5E) {
            if (h[2] == 0x3F) {
                ++o.challenges;
                for (std::size_t k = 0; k < 5; ++k) {
                    auto answer = static_cast<std::uint8_t>(h[3 + k] ^ b.answer_mask[k]);
                    if (k == 0 && b.bad_answer) {
                        answer = static_cast<std::uint8_t>(~answer);
                    }
                    o.reply.push_back(answer);
                }
            } else {
                o.stray += need;
            }
            p += need;
            continue;
        }
        ReceivedFrame f;
        if (first == 0x1D) {
            f.length = Length24(h + 3);
            f.kind = h[2] >= 0x11 && h[2] <= 0x14 ? h[2] - 0x10 : 0;
        } else if (first == 0x1C) {
            f.length = Length24(h + 2);
            f.kind = h[5] >= 1 && h[5] <= 3 ? h[5] + 5 : 0;
        } else {
            f.length = Length24(h + 15);
            f.kind = std::memcmp(h + 2, kEscText, 13) == 0 ? 5 : 0;
        }
        f.header_ok = f.kind != 0 && (FixedLength(f.kind) == 0 || FixedLength(f.kind) == f.length);
        const std::size_t payload_start = p + need;
        if (n - payload_start < std::size_t{f.length} + 1) {
            o.in_frame = true;  // the header is read, the frame is not complete
            break;
        }
        f.payload.assign(s + payload_start, s + payload_start + f.length);
        std::uint8_t sum = 0;
        for (std::uint8_t byte : f.payload) {
            sum ^= byte;
        }
        f.checksum_ok = sum == s[payload_start + f.length];
        if (link == SimLink::Serial && f.kind >= 1 && f.kind <= 5) {
            const bool accept = f.header_ok && f.checksum_ok && !b.nak;
            o.reply.push_back(accept ? '0' : 'E');
            o.reply.push_back('K');
            o.reply.push_back('\r');
            o.reply.push_back('\n');
        }
        o.frames.push_back(std::move(f));
        p = payload_start + o.frames.back().length + 1;
    }
    return o;
}

// Piece sizes: a small xorshift generator, mostly short pieces, sometimes
// long ones and now and then an empty one.
class Pieces {
public:
    explicit Pieces(std::uint8_t seed) : state_(0x9E3779B9u ^ (std::uint32_t{seed} * 0x01000193u)) {}
    std::uint32_t Next() {
        state_ ^= state_ << 13;
        state_ ^= state_ >> 17;
        state_ ^= state_ << 5;
        return state_;
    }
    std::size_t Size() {
        const std::uint32_t r = Next();
        const std::uint32_t bits = (r >> 24) % 13;  // up to 4 KiB
        return (r & 0xFF) == 0 ? 0 : 1 + (r % (1u << bits));
    }

private:
    std::uint32_t state_;
};

bool SameFrame(const ReceivedFrame& a, const ReceivedFrame& b) {
    return a.kind == b.kind && a.length == b.length && a.header_ok == b.header_ok &&
           a.checksum_ok == b.checksum_ok && a.payload == b.payload;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    constexpr std::size_t kHead = 7;
    std::uint8_t head[kHead] = {};
    const std::size_t head_size = std::min(size, kHead);
    std::memcpy(head, data, head_size);
    const std::uint8_t* stream = data + head_size;
    const std::size_t stream_size = size - head_size;

    const auto link = static_cast<SimLink>(head[0] & 3);
    PrinterBehaviour behaviour;
    behaviour.silent = (head[0] & 0x04) != 0;
    behaviour.bad_answer = (head[0] & 0x08) != 0;
    behaviour.nak = (head[0] & 0x10) != 0;
    behaviour.model_id = kModelIds[(head[0] >> 5) & 3];
    std::memcpy(behaviour.answer_mask.data(), head + 1, 5);

    PrinterSession session(behaviour, link);
    std::vector<std::uint8_t> reply;
    std::vector<ReceivedFrame> frames;
    Pieces pieces(head[6]);
    std::size_t fed = 0;
    while (fed < stream_size) {
        const std::size_t n = std::min(pieces.Size(), stream_size - fed);
        session.Feed(stream + fed, n, reply);
        fed += n;
        if ((pieces.Next() & 3) == 0) {
            for (ReceivedFrame& f : session.TakeFrames()) {
                frames.push_back(std::move(f));
            }
        }
    }
    for (ReceivedFrame& f : session.TakeFrames()) {
        frames.push_back(std::move(f));
    }
    FUZZ_CHECK(session.TakeFrames().empty());

    for (const ReceivedFrame& f : frames) {
        FUZZ_CHECK(f.kind >= 0 && f.kind <= 8);
        FUZZ_CHECK(f.length <= 0xFFFFFF);
        FUZZ_CHECK(f.payload.size() == f.length);
        FUZZ_CHECK(!f.header_ok || f.kind != 0);
    }

    const Outcome expected = ReadWhole(stream, stream_size, behaviour, link);
    FUZZ_CHECK(reply == expected.reply);
    FUZZ_CHECK(frames.size() == expected.frames.size());
    for (std::size_t i = 0; i < frames.size(); ++i) {
        FUZZ_CHECK(SameFrame(frames[i], expected.frames[i]));
    }
    FUZZ_CHECK(session.stray_bytes() == expected.stray);
    FUZZ_CHECK(session.probes() == expected.probes);
    FUZZ_CHECK(session.challenges() == expected.challenges);
    FUZZ_CHECK(session.InFrame() == expected.in_frame);
    return 0;
}
