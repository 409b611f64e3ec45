// BuildFrame over generated files of every kind, size and link, on the fake
// platform.
//
// Input: six bytes that shape the run, then the bytes the file is made of.
//   0  the kind: -1 to 9 (so kinds outside 1..8 come too)
//   1  bits 0-1 the link; bits 2-4 what happens to the file: 0-2 nothing,
//      3 a font file grows between its measuring and its reading, 4 it
//      shrinks, 5 there is no file, 6 it cannot be opened, 7 it cannot be read
//   2  the size: 0 an empty file, 1 the kind's window start, 2 the window's
//      end, 3 the payload length, 4 the 2 MiB image, 5 and 6 the two font
//      limits, 7 the largest length 24 bits can say, 8 one beyond, 9 the
//      file bytes as they are; 10-15 a size from bytes 3-4, scaled, at most
//      a little past the image
//   3-4  a signed offset from that size (sizes 0-8), or the size (10-15)
//   5  where the frame is cut in two when it is fed to the simulator
// The file repeats the remaining bytes, each repetition XORed with its count,
// so that a window taken from the wrong place shows.
//
// Checked for every input:
// - kinds outside 1..8 give 0 with ERROR_INVALID_PARAMETER and open nothing;
//   a missing, unopenable or unreadable file gives 0 with that error; a font
//   beyond 24 length bits gives 0 with ERROR_FILE_TOO_LARGE, one that shrank
//   after measuring 0 with ERROR_HANDLE_EOF; an empty firmware file (kinds 1
//   to 5 and 7) gives 0 with ERROR_HANDLE_EOF; on 0 the frame is empty;
// - every other file gives 1 and the frame: header bytes of the kind with
//   the 24-bit payload length, the payload (the kind's window of the first
//   2 MiB, zeros past the file's end; a font's whole measured length), the
//   XOR of the payload, a buffer of payload + 20 bytes whose spare bytes are
//   zero; the helpers (header length, payload length, window offset,
//   XorChecksum at any start) agree;
// - every handle is closed again and every open asks for reading, shared
//   with nobody, an existing file;
// - the printer simulator on the same link takes the frame, fed in two
//   pieces, as one frame with a good header and checksum and the same
//   payload, and a serial firmware frame is acknowledged;
// - CheckFontSize agrees with the size and the font limits.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "engine/download_frame.h"
#include "core/file_checks.h"
#include "platform/api.h"
#include "platform/backend.h"
#include "protocol/checksum.h"
#include "protocol/frame_header.h"
#include "protocol/image_window.h"
#include "tests/fake/fake_backend.h"
#include "tests/fuzz/fuzz_check.h"
#include "tools/printer-sim/printer_session.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
using kivo::DownloadKind;
using kivo::FrameLink;
using kivo::protocol::FixedPayloadLength;
using kivo::protocol::FrameHeaderLength;
using kivo::protocol::ImageWindowOffset;
using kivo::protocol::XorChecksum;

const char* const kPath = "/fuzz/image.bin";
constexpr std::size_t kImage = 0x200000;
constexpr std::size_t kLargestLength = 0xFFFFFF;
constexpr std::size_t kLargestRawSize = kImage + 0x10000;
constexpr std::size_t kLargestSize = kLargestLength + 1 + 0x8000;

// The format's numbers, written out here once more.
struct KindFormat {
    std::size_t header;
    std::size_t length;  // 0: the file's size
    std::size_t offset;  // kind 3 on USB and the network: 0x1F8000
};

KindFormat FormatOf(DownloadKind kind, FrameLink link) {
    switch (kind) {
    case 1: return {6, 0x30000, 0x180000};
    case 2: return {6, 0x40000, 0x1B0000};
    case 3:
        return {6, 0x8000,
                link == FrameLink::Serial || link == FrameLink::Parallel ? 0x1F0000u : 0x1F8000u};
    case 4: return {6, 0x70000, 0x180000};
    case 5: return {18, 0x70000, 0x180000};
    case 7: return {6, 0x100000, 0x100000};
    default: return {6, 0, 0};  // 6 and 8
    }
}

bool IsFont(DownloadKind kind) { return kind == 6 || kind == 8; }

Bytes ExpectedHeader(DownloadKind kind, std::size_t length) {
    const auto l2 = static_cast<std::uint8_t>(length >> 16);
    const auto l1 = static_cast<std::uint8_t>(length >> 8);
    const auto l0 = static_cast<std::uint8_t>(length);
    if (kind >= 1 && kind <= 4) {
        return {0x1D, 0x7E, static_cast<std::uint8_t>(0x10 + kind), l2, l1, l0};
    }
    if (kind == 5) {
        Bytes h = {0x1B, 0x23};
        const char* text = "F/W DOWNLOAD#";
        h.insert(h.end(), text, text + 13);
        h.insert(h.end(), {l2, l1, l0});
        return h;
    }
    const std::uint8_t type = kind == 6 ? 0x01 : kind == 7 ? 0x02 : 0x03;
    return {0x1C, 0x7E, l2, l1, l0, type};
}

// The harness's own loops over megabytes carry no coverage instrumentation:
// they are not what is fuzzed, and they would dominate the run's time.
#define KIVO_FUZZ_PLAIN_LOOP __attribute__((no_sanitize("coverage")))

// The file: `tail` over and over, each repetition XORed with its count.
KIVO_FUZZ_PLAIN_LOOP Bytes MakeFile(const std::uint8_t* tail, std::size_t tail_size,
                                    std::size_t size) {
    Bytes file(size);
    if (tail_size == 0) {
        for (std::size_t i = 0; i < size; ++i) {
            file[i] = static_cast<std::uint8_t>(i ^ (i >> 8) ^ (i >> 16));
        }
        return file;
    }
    std::size_t pos = 0;
    for (std::uint8_t round = 0; pos < size; ++round) {
        const std::size_t n = std::min(tail_size, size - pos);
        for (std::size_t k = 0; k < n; ++k) {
            file[pos + k] = static_cast<std::uint8_t>(tail[k] ^ round);
        }
        pos += n;
    }
    return file;
}

KIVO_FUZZ_PLAIN_LOOP std::uint8_t SlowXor(const std::uint8_t* p, std::size_t n) {
    std::uint8_t sum = 0;
    for (std::size_t i = 0; i < n; ++i) {
        sum ^= p[i];
    }
    return sum;
}

KIVO_FUZZ_PLAIN_LOOP bool AllZero(const std::uint8_t* p, std::size_t n) {
    std::uint8_t any = 0;
    for (std::size_t i = 0; i < n; ++i) {
        any |= p[i];
    }
    return any == 0;
}

std::size_t ChooseSize(std::uint8_t mode, std::uint16_t word, DownloadKind kind, FrameLink link,
                       std::size_t tail_size) {
    const KindFormat f = FormatOf(kind, link);
    const auto offset = static_cast<std::int64_t>(static_cast<std::int16_t>(word));
    std::int64_t size = 0;
    switch (mode % 16) {
    case 0: size = 0; break;
    case 1: size = static_cast<std::int64_t>(f.offset); break;
    case 2: size = static_cast<std::int64_t>(f.offset + f.length); break;
    case 3: size = static_cast<std::int64_t>(f.length); break;
    case 4: size = kImage; break;
    case 5: size = kivo::kFontSizeLimit; break;
    case 6: size = kivo::kHanjaSizeLimit; break;
    case 7: size = kLargestLength; break;
    case 8: size = kLargestLength + 1; break;
    case 9: return tail_size;
    default: {
        const std::size_t scaled = std::size_t{word} << (2 * (mode % 16 - 10));
        return std::min(scaled, kLargestRawSize);
    }
    }
    size += offset;
    return static_cast<std::size_t>(std::clamp<std::int64_t>(size, 0, kLargestSize));
}

enum class FileFate { Plain, Grows, Shrinks, Missing, OpenFails, ReadFails };

FileFate FateOf(std::uint8_t bits) {
    switch ((bits >> 2) & 7) {
    case 3: return FileFate::Grows;
    case 4: return FileFate::Shrinks;
    case 5: return FileFate::Missing;
    case 6: return FileFate::OpenFails;
    case 7: return FileFate::ReadFails;
    default: return FileFate::Plain;
    }
}

kivo::sim::SimLink SimLinkOf(FrameLink link) {
    switch (link) {
    case FrameLink::Serial: return kivo::sim::SimLink::Serial;
    case FrameLink::Parallel: return kivo::sim::SimLink::Parallel;
    case FrameLink::Usb: return kivo::sim::SimLink::Usb;
    case FrameLink::Network: break;
    }
    return kivo::sim::SimLink::Network;
}

void CheckNoFrame(const kivo::DownloadFrame& frame) {
    FUZZ_CHECK(frame.buffer.empty());
    FUZZ_CHECK(frame.length == 0);
}

void CheckOpens(const kivo::test::FakeBackend& fake) {
    for (const kivo::test::FakeCall& call : fake.CallsOf("CreateFileA")) {
        FUZZ_CHECK(call.name == kPath);
        FUZZ_CHECK(call.args.size() == 4);
        FUZZ_CHECK(call.args[0] == win::GENERIC_READ);
        FUZZ_CHECK(call.args[1] == 0);
        FUZZ_CHECK(call.args[2] == win::OPEN_EXISTING);
    }
    FUZZ_CHECK(fake.open_handles() == 0);
}

// The simulator's reading of the frame, fed in two pieces.
void CheckSimulatorTakesIt(const kivo::DownloadFrame& frame, DownloadKind kind, FrameLink link,
                           std::size_t header, std::size_t length, std::uint8_t cut_byte) {
    kivo::sim::PrinterSession session(kivo::sim::PrinterBehaviour{}, SimLinkOf(link));
    std::vector<std::uint8_t> reply;
    const std::size_t cut = frame.length * cut_byte / 255;
    session.Feed(frame.data(), cut, reply);
    session.Feed(frame.data() + cut, frame.length - cut, reply);
    const std::vector<kivo::sim::ReceivedFrame> got = session.TakeFrames();
    FUZZ_CHECK(got.size() == 1);
    FUZZ_CHECK(got[0].kind == kind);
    FUZZ_CHECK(got[0].length == length);
    FUZZ_CHECK(got[0].header_ok);
    FUZZ_CHECK(got[0].checksum_ok);
    FUZZ_CHECK(got[0].payload.size() == length);
    FUZZ_CHECK(std::equal(got[0].payload.begin(), got[0].payload.end(), frame.data() + header));
    FUZZ_CHECK(session.stray_bytes() == 0);
    FUZZ_CHECK(!session.InFrame());
    const bool acknowledged = link == FrameLink::Serial && kind <= 5;
    const std::vector<std::uint8_t> ack = {'0', 'K', '\r', '\n'};
    FUZZ_CHECK(reply == (acknowledged ? ack : std::vector<std::uint8_t>{}));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    constexpr std::size_t kHead = 6;
    std::array<std::uint8_t, kHead> head{};
    const std::size_t head_size = std::min(size, kHead);
    std::memcpy(head.data(), data, head_size);
    const std::uint8_t* tail = data + head_size;
    const std::size_t tail_size = size - head_size;

    const DownloadKind kind = static_cast<int>(head[0] % 11) - 1;
    const auto link = static_cast<FrameLink>(head[1] & 3);
    const FileFate fate = FateOf(head[1]);
    const auto word = static_cast<std::uint16_t>((head[3] << 8) | head[4]);
    const std::size_t file_size = ChooseSize(head[2], word, kind, link, tail_size);
    const Bytes file = MakeFile(tail, tail_size, file_size);

    // The helpers against the format's numbers and the simulator's table.
    const bool valid = kind >= 1 && kind <= 8;
    const KindFormat format = FormatOf(kind, link);
    FUZZ_CHECK(FrameHeaderLength(kind) == (valid ? format.header : 0));
    FUZZ_CHECK(FixedPayloadLength(kind) == (valid ? format.length : 0));
    FUZZ_CHECK(ImageWindowOffset(kind, link) == format.offset);
    FUZZ_CHECK(kivo::sim::FixedLengthOfKind(kind) == FixedPayloadLength(kind));

    kivo::test::FakeBackend fake;
    win::ScopedBackend installed(fake);
    if (fate != FileFate::Missing) {
        fake.AddFile(kPath, file);
    }
    if (fate == FileFate::OpenFails) {
        fake.FailOpen(kPath, win::ERROR_ACCESS_DENIED);
    }
    if (fate == FileFate::ReadFails) {
        fake.FailRead(kPath, win::ERROR_READ_FAULT);
    }

    // The font checks of the download commands, before anything changes.
    const kivo::FontSizeCheck font_check = kivo::CheckFontSize(kPath, kind);
    if (fate == FileFate::Missing || fate == FileFate::OpenFails) {
        FUZZ_CHECK(font_check ==
                   (IsFont(kind) ? kivo::FontSizeCheck::CannotOpen : kivo::FontSizeCheck::Ok));
    } else {
        const bool too_big = IsFont(kind) && file.size() > kivo::FontSizeLimit(kind);
        FUZZ_CHECK(font_check == (too_big ? kivo::FontSizeCheck::TooBig : kivo::FontSizeCheck::Ok));
    }
    const auto opens_before = static_cast<int>(fake.CallsOf("CreateFileA").size());
    fake.ClearCalls();

    // Between the measuring open of a font and the reading open the file
    // may change: it gains or loses one byte (byte 4 from 0x80 up) or byte 4
    // plus one. (A firmware kind opens the file once; for it these fates
    // are plain.)
    const bool font_changes = IsFont(kind) && (fate == FileFate::Grows || fate == FileFate::Shrinks);
    const std::size_t change = head[4] >= 0x80 ? 1 : std::size_t{head[4]} + 1;
    Bytes changed;
    if (font_changes) {
        changed = fate == FileFate::Grows
                      ? MakeFile(tail, tail_size, file.size() + change)
                      : Bytes(file.begin(), file.end() - static_cast<std::ptrdiff_t>(
                                                            std::min(change, file.size())));
        fake.on_open = [&fake, &changed, opens_before](const std::string& path, int earlier_opens) {
            if (earlier_opens == opens_before + 1) {
                fake.AddFile(path, changed);
            }
        };
    }

    kivo::DownloadFrame frame;
    frame.buffer.assign(3, 0xEE);  // what a frame built before left behind
    frame.length = 3;
    const int built = kivo::BuildFrame(kPath, kind, link, frame);
    const win::DWORD error = win::GetLastError();
    fake.on_open = nullptr;
    CheckOpens(fake);

    if (!valid) {
        FUZZ_CHECK(built == 0);
        FUZZ_CHECK(error == win::ERROR_INVALID_PARAMETER);
        FUZZ_CHECK(fake.CallsOf("CreateFileA").empty());
        CheckNoFrame(frame);
        return 0;
    }
    if (fate == FileFate::Missing || fate == FileFate::OpenFails) {
        FUZZ_CHECK(built == 0);
        FUZZ_CHECK(error == (fate == FileFate::Missing ? win::ERROR_FILE_NOT_FOUND
                                                       : win::ERROR_ACCESS_DENIED));
        CheckNoFrame(frame);
        return 0;
    }
    if (IsFont(kind) && file.size() > kLargestLength) {
        FUZZ_CHECK(built == 0);
        FUZZ_CHECK(error == win::ERROR_FILE_TOO_LARGE);
        CheckNoFrame(frame);
        return 0;
    }
    if (fate == FileFate::ReadFails) {
        FUZZ_CHECK(built == 0);
        FUZZ_CHECK(error == win::ERROR_READ_FAULT);
        CheckNoFrame(frame);
        return 0;
    }
    // What the reading open sees: for a font the changed file, measured
    // before the change.
    const Bytes& read = font_changes ? changed : file;
    if (IsFont(kind) && read.size() < file.size()) {
        FUZZ_CHECK(built == 0);
        FUZZ_CHECK(error == win::ERROR_HANDLE_EOF);
        CheckNoFrame(frame);
        return 0;
    }

    if (!IsFont(kind) && read.empty()) {
        FUZZ_CHECK(built == 0);
        FUZZ_CHECK(error == win::ERROR_HANDLE_EOF);
        CheckNoFrame(frame);
        return 0;
    }

    FUZZ_CHECK(built == 1);
    FUZZ_CHECK(error == win::ERROR_SUCCESS);
    const std::size_t length = IsFont(kind) ? file.size() : format.length;
    const std::size_t header = format.header;
    FUZZ_CHECK(frame.length == header + length + 1);
    FUZZ_CHECK(frame.buffer.size() == length + 20);

    const Bytes expected_header = ExpectedHeader(kind, length);
    FUZZ_CHECK(expected_header.size() == header);
    FUZZ_CHECK(std::equal(expected_header.begin(), expected_header.end(), frame.buffer.begin()));
    const std::uint8_t* payload = frame.data() + header;
    // The 24-bit length: bytes 2-4 of the FS header (kinds 6 to 8), the
    // header's last three bytes otherwise.
    const std::size_t at = kind >= 6 ? 2 : header - 3;
    const std::size_t stated = (std::size_t{frame.buffer[at]} << 16) |
                               (std::size_t{frame.buffer[at + 1]} << 8) | frame.buffer[at + 2];
    FUZZ_CHECK(stated == length);

    // The payload: the window of the first 2 MiB (zeros past the file's
    // end), or the font's measured length of what was read.
    const std::size_t start = IsFont(kind) ? 0 : format.offset;
    const std::size_t visible = IsFont(kind) ? read.size() : std::min(read.size(), kImage);
    const std::size_t from_file = visible > start ? std::min(length, visible - start) : 0;
    FUZZ_CHECK(from_file == 0 || std::memcmp(payload, read.data() + start, from_file) == 0);
    FUZZ_CHECK(AllZero(payload + from_file, length - from_file));

    const std::uint8_t sum = SlowXor(payload, length);
    FUZZ_CHECK(frame.buffer[header + length] == sum);
    FUZZ_CHECK(AllZero(frame.data() + frame.length, frame.buffer.size() - frame.length));
    const std::size_t skip = std::min<std::size_t>(length, head[5] % 9);
    FUZZ_CHECK(XorChecksum(payload + skip, length - skip) == SlowXor(payload + skip, length - skip));

    CheckSimulatorTakesIt(frame, kind, link, header, length, head[5]);
    return 0;
}
