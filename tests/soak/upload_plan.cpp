#include "tests/soak/upload_plan.h"

#include <random>

#include "engine/download_frame.h"
#include "core/file_checks.h"
#include "protocol/frame_header.h"
#include "protocol/image_window.h"

namespace kivo::soak {
namespace {

using protocol::FixedPayloadLength;
using protocol::FrameHeaderLength;
using protocol::ImageWindowOffset;
using protocol::kImageSize;

constexpr std::size_t kKiB = 1024;
// A serial upload stays short: small fonts for the uploads that end well
// (the tool waits for the line to carry the whole frame: 16 KiB are 4.3 s at
// 38400 bit/s), larger ones only where a fault ends the transfer early.
constexpr std::size_t kSmallSerialFont = 16 * kKiB;
constexpr std::size_t kFaultSerialFontMin = 64 * kKiB;
constexpr std::size_t kFaultSerialFontMax = 160 * kKiB;
// A printer that cuts the connection anywhere in the frame resets it, which
// the tool sees at the latest after its pause. A stalled printer only stops
// reading: the tool notices it while it still has bytes to send, so the rest
// of the frame must be longer than what the kernel buffers of both ends hold
// (a stalling simulator keeps a small fixed window): stalls get frames of at
// least 192 KiB.
constexpr std::size_t kFaultNetworkFrameMin = 192 * kKiB;
// A pseudo-terminal holds about 20 KiB that the printer never read; a cut
// of a serial font frame leaves at least this much behind it, so that the
// tool's writes reach the hung-up line.
constexpr std::size_t kSerialCutMargin = 40 * kKiB;
// Probe (6 bytes) and challenge (9 bytes) come before the frame.
constexpr std::uint64_t kTalkBytes = 15;

// The faster speeds only: a frame takes its time on the line, and a kind 3
// frame (32 KiB) is already 8.5 s at 38400 bit/s. The slower speeds differ
// from these in the line's pace only, which the end-to-end tests cover.
const int kSpeeds[] = {38400, 57600, 115200};

class Draw {
public:
    explicit Draw(std::uint64_t seed) : engine_(seed) {}
    // A number from lo to hi, both included.
    std::uint64_t Between(std::uint64_t lo, std::uint64_t hi) { return lo + engine_() % (hi - lo + 1); }
    bool Percent(int p) { return Between(0, 99) < static_cast<std::uint64_t>(p); }
    template <class T, std::size_t N>
    const T& OneOf(const T (&items)[N]) {
        return items[Between(0, N - 1)];
    }
    std::uint64_t Raw() { return engine_(); }

private:
    std::mt19937_64 engine_;
};

bool IsFont(int kind) {
    return kind == kKindFont || kind == kKindHanja;
}

FrameLink FrameLinkOf(SoakLink link) {
    return link == SoakLink::Serial ? FrameLink::Serial : FrameLink::Network;
}

Fault DrawFault(Draw& d) {
    // About three in ten uploads meet a printer without a fault; the six
    // faults share the rest.
    const std::uint64_t r = d.Between(0, 99);
    if (r < 30) return Fault::None;
    if (r < 42) return Fault::Silent;
    if (r < 54) return Fault::BadAnswer;
    if (r < 65) return Fault::Nak;
    if (r < 77) return Fault::AcceptDelay;
    if (r < 89) return Fault::Cut;
    return Fault::Stall;
}

SoakLink DrawLink(Draw& d, Fault fault) {
    if (fault == Fault::Nak) {
        return SoakLink::Serial;  // only serial firmware frames are acknowledged
    }
    if (fault == Fault::AcceptDelay) {
        return SoakLink::Network;
    }
    return d.Percent(50) ? SoakLink::Network : SoakLink::Serial;
}

int DrawKind(Draw& d, SoakLink link, Fault fault) {
    if (link == SoakLink::Serial) {
        if (fault == Fault::Nak) {
            return kKindFw3;
        }
        static const int serial_kinds[] = {kKindFw3, kKindFont, kKindHanja};
        return d.OneOf(serial_kinds);
    }
    if (fault == Fault::Stall) {
        // Kind 3's network window (32 KiB) is too short to notice a stall in.
        static const int long_kinds[] = {kKindFw1, kKindFw2, kKindFwAll, kKindTemp,
                                         kKindFont, kKindFlash2, kKindHanja};
        return d.OneOf(long_kinds);
    }
    return static_cast<int>(d.Between(kFirstKind, kLastKind));
}

std::size_t DrawFileSize(Draw& d, const UploadPlan& p) {
    const bool ends_early = p.fault == Fault::Cut || p.fault == Fault::Stall;
    if (IsFont(p.kind)) {
        const std::size_t limit = p.kind == kKindFont ? kFontSizeLimit : kHanjaSizeLimit;
        if (p.link == SoakLink::Serial) {
            return ends_early ? d.Between(kFaultSerialFontMin, kFaultSerialFontMax)
                              : d.Between(1, kSmallSerialFont);
        }
        if (p.fault == Fault::Stall) {
            return d.Between(kFaultNetworkFrameMin, limit);
        }
        return d.Percent(10) ? limit : d.Between(1, limit);
    }
    // Firmware: some files end inside the window (the rest goes as zeros),
    // some exactly at its end or at the image's end, most between. A file
    // that ends before the window begins, or is larger than the image, is
    // refused before any upload (the end-to-end tests cover that).
    const std::size_t window_begin = ImageWindowOffset(p.kind, FrameLinkOf(p.link));
    const std::size_t window_end = window_begin + FixedPayloadLength(p.kind);
    const std::uint64_t r = d.Between(0, 99);
    if (r < 15) return d.Between(window_begin + 1, window_end - 1);
    if (r < 25) return window_end;
    if (r < 35) return kImageSize;
    return d.Between(window_end, kImageSize);
}

std::string DrawExtension(Draw& d, int kind) {
    if (IsFont(kind)) {
        return ".fnt";  // fonts have no name test
    }
    if (kind == kKindFw1) {
        static const char* const fw1[] = {".BIN", ".bin", ".HEX", ".hex"};
        return d.OneOf(fw1);
    }
    static const char* const others[] = {".BIN", ".bin", ".Bin"};
    return d.OneOf(others);
}

std::uint64_t DrawFaultValue(Draw& d, const UploadPlan& p) {
    switch (p.fault) {
    case Fault::AcceptDelay:
        // Small: taken well within the probe's 50 ms pause, the upload
        // succeeds. Large: the probe has long been given up (exit 3).
        return d.Percent(50) ? d.Between(1, 10) : d.Between(400, 1000);
    case Fault::Cut: {
        const std::size_t frame = FrameLength(p);
        if (p.link == SoakLink::Network) {
            return kTalkBytes + d.Between(1, frame - 1);  // up to the frame's last byte
        }
        if (!IsFont(p.kind)) {
            // A serial firmware frame waits for the printer's answer, which
            // a hung-up line never gives: a cut anywhere in the frame shows.
            return kTalkBytes + d.Between(1, frame - 1);
        }
        return kTalkBytes + d.Between(1, frame - kSerialCutMargin);
    }
    default: return 0;
    }
}

}  // namespace

const char* FaultName(Fault fault) {
    switch (fault) {
    case Fault::None: return "none";
    case Fault::Silent: return "silent";
    case Fault::BadAnswer: return "bad-answer";
    case Fault::Nak: return "nak";
    case Fault::AcceptDelay: return "accept-delay";
    case Fault::Cut: return "cut";
    case Fault::Stall: return "stall";
    }
    return "?";
}

const char* LinkName(SoakLink link) {
    return link == SoakLink::Serial ? "serial" : "network";
}

std::size_t FrameLength(const UploadPlan& plan) {
    const std::size_t payload = IsFont(plan.kind) ? plan.file_size : FixedPayloadLength(plan.kind);
    return FrameHeaderLength(plan.kind) + payload + 1;
}

std::vector<UploadPlan> DrawPlans(std::uint64_t seed, int uploads, int lanes) {
    Draw d(seed);
    std::vector<UploadPlan> plans;
    for (int i = 0; i < uploads; ++i) {
        UploadPlan p;
        p.number = i + 1;
        p.lane = i % lanes;
        p.fault = DrawFault(d);
        p.link = DrawLink(d, p.fault);
        p.kind = DrawKind(d, p.link, p.fault);
        p.file_size = DrawFileSize(d, p);
        p.extension = DrawExtension(d, p.kind);
        p.fault_value = DrawFaultValue(d, p);
        p.baud = p.link == SoakLink::Serial ? d.OneOf(kSpeeds) : 0;
        p.content_seed = d.Raw();
        plans.push_back(p);
    }
    return plans;
}

std::vector<std::uint8_t> FileBytes(const UploadPlan& plan) {
    std::vector<std::uint8_t> bytes(plan.file_size);
    std::uint64_t x = plan.content_seed | 1;
    for (std::size_t i = 0; i < bytes.size(); i += 8) {
        x ^= x >> 12;
        x ^= x << 25;
        x ^= x >> 27;
        const std::uint64_t word = x * 0x2545F4914F6CDD1DULL;
        for (std::size_t k = 0; k < 8 && i + k < bytes.size(); ++k) {
            bytes[i + k] = static_cast<std::uint8_t>(word >> (8 * k));
        }
    }
    return bytes;
}

std::string Describe(const UploadPlan& plan) {
    std::string fault = FaultName(plan.fault);
    if (plan.fault == Fault::AcceptDelay) {
        fault += " " + std::to_string(plan.fault_value) + " ms";
    } else if (plan.fault == Fault::Cut) {
        fault += " after " + std::to_string(plan.fault_value) + " bytes";
    }
    std::string text = "lane " + std::to_string(plan.lane + 1) + " upload " +
                       std::to_string(plan.number) + " (" + LinkName(plan.link);
    if (plan.link == SoakLink::Serial) {
        text += " " + std::to_string(plan.baud) + " bit/s";
    }
    text += ", kind " + std::to_string(plan.kind) + ", fault " + fault + ", file of " +
            std::to_string(plan.file_size) + " bytes)";
    return text;
}

}  // namespace kivo::soak
