#include "tests/soak/expected_outcome.h"

#include <algorithm>

#include "engine/download_frame.h"
#include "protocol/image_window.h"

namespace kivo::soak {
namespace {

using protocol::FixedPayloadLength;
using protocol::ImageWindowOffset;
using protocol::kImageSize;

constexpr int kStatusOk = 0;
constexpr int kStatusNoPrinter = 3;
constexpr int kStatusNotTransmitted = 4;

// The largest accept delay that still lets the probe through (its pause is 50 ms).
constexpr std::uint64_t kLargestHarmlessDelayMs = 10;

// Times of the tool, in ms.
constexpr std::uint64_t kSettlePauseMs = 5000;
constexpr std::uint64_t kSerialFontPauseMs = 2000;
constexpr std::uint64_t kNetworkTalkMs = 1500;     // connect retries, probe and handshake pauses
constexpr std::uint64_t kSerialTalkMs = 500;       // probe and handshake read time-outs
constexpr std::uint64_t kRefusedWriteMs = 1500;    // the write retries of a refused block
constexpr std::uint64_t kCloseFlushMs = 3000;      // a close waits this long for a stalled peer
constexpr std::uint64_t kStalledLineHoldMs = 8000; // printer-sim hangs up a stalled line then
// Slow transfer rates, in bytes per second: the network link through the
// socket's buffer, the serial link one byte per write on a pseudo-terminal.
constexpr std::uint64_t kNetworkRate = 2'000'000;
constexpr std::uint64_t kSerialRate = 50'000;
// Room for a loaded machine (sanitizers, every lane busy).
constexpr std::uint64_t kSlackMs = 3000;

bool IsFont(int kind) {
    return kind == kKindFont || kind == kKindHanja;
}

// Milliseconds a serial write of one byte may take (kivo-cli's baud codes
// are 5 for 4800 bit/s to 10 for 115200).
std::uint64_t SerialByteTimeoutMs(const UploadPlan& p) {
    const int speeds[] = {4800, 9600, 19200, 38400, 57600, 115200};
    int code = 5;
    for (int i = 0; i < 6; ++i) {
        if (speeds[i] == p.baud) {
            code = 5 + i;
        }
    }
    const int numerator = p.kind == kKindFont ? 76800 : 57600;
    return static_cast<std::uint64_t>(numerator / code);
}

}  // namespace

int ExpectedStatus(const UploadPlan& plan) {
    switch (plan.fault) {
    case Fault::None: return kStatusOk;
    case Fault::Silent:
    case Fault::BadAnswer: return kStatusNoPrinter;
    case Fault::AcceptDelay:
        return plan.fault_value <= kLargestHarmlessDelayMs ? kStatusOk : kStatusNoPrinter;
    case Fault::Nak:
    case Fault::Cut:
    case Fault::Stall: return kStatusNotTransmitted;
    }
    return -1;
}

bool ExpectsStoredFrame(const UploadPlan& plan) {
    return ExpectedStatus(plan) == kStatusOk || plan.fault == Fault::Nak;
}

std::vector<std::uint8_t> ExpectedPayload(const UploadPlan& plan,
                                          const std::vector<std::uint8_t>& file) {
    if (IsFont(plan.kind)) {
        return file;
    }
    const FrameLink link = plan.link == SoakLink::Serial ? FrameLink::Serial : FrameLink::Network;
    const std::size_t offset = ImageWindowOffset(plan.kind, link);
    const std::size_t length = FixedPayloadLength(plan.kind);
    const std::size_t image_end = std::min<std::size_t>(file.size(), kImageSize);
    std::vector<std::uint8_t> window(length, 0);
    for (std::size_t i = 0; i < length && offset + i < image_end; ++i) {
        window[i] = file[offset + i];
    }
    return window;
}

std::uint64_t RunBoundMs(const UploadPlan& plan) {
    const std::uint64_t frame = FrameLength(plan);
    const bool ok = ExpectedStatus(plan) == kStatusOk;
    std::uint64_t ms = 0;
    if (plan.link == SoakLink::Network) {
        ms = kNetworkTalkMs + frame * 1000 / kNetworkRate;
        if (ok) {
            ms += kSettlePauseMs;
        } else if (plan.fault == Fault::Cut) {
            // A cut late in the frame is seen as the reset after the pause.
            ms += kRefusedWriteMs + kSettlePauseMs;
        } else if (plan.fault == Fault::Stall) {
            ms += kRefusedWriteMs + kCloseFlushMs;
        }
    } else {
        ms = kSerialTalkMs + frame * 1000 / kSerialRate;
        if (ok || plan.fault == Fault::Nak) {
            // The answer is read, and the font's pause taken, once the line
            // has carried the whole frame: 10 bits a byte.
            ms = std::max(ms, kSerialTalkMs + frame * 10 * 1000 / static_cast<std::uint64_t>(plan.baud));
        }
        if (ok) {
            ms += IsFont(plan.kind) ? kSerialFontPauseMs : kSettlePauseMs;
        } else if (plan.fault == Fault::Stall) {
            // A write blocks until its time-out, or until the simulator
            // hangs the stalled line up, whichever comes first.
            ms += std::min(SerialByteTimeoutMs(plan), kStalledLineHoldMs);
        }
    }
    return ms + ms / 2 + kSlackMs;
}

std::vector<std::string> FaultOptions(const UploadPlan& plan) {
    switch (plan.fault) {
    case Fault::None: return {};
    case Fault::Silent: return {"--silent"};
    case Fault::BadAnswer: return {"--bad-answer"};
    case Fault::Nak: return {"--nak"};
    case Fault::AcceptDelay: return {"--accept-delay", std::to_string(plan.fault_value)};
    case Fault::Cut: return {"--cut-after", std::to_string(plan.fault_value)};
    case Fault::Stall: return {"--stall"};
    }
    return {};
}

}  // namespace kivo::soak
