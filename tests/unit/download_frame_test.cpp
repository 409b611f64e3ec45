// The download frame of every kind, built from in-memory files on the fake
// platform and compared with frames put together here from the format's own
// numbers.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "engine/download_frame.h"
#include "platform/api.h"
#include "platform/win_types.h"
#include "protocol/checksum.h"
#include "protocol/image_window.h"
#include "tests/fake/fake_backend.h"

namespace kivo {
namespace {

using protocol::ImageWindowOffset;
using protocol::XorChecksum;
using Bytes = std::vector<std::uint8_t>;
using test::FakeBackend;

// Runs BuildFrame against files that exist only in a fake backend and checks the bytes, the
// platform calls and the last error it leaves. The fixture installs the backend, each test puts a
// file into it, and the builder's opens, seeks and reads then land there, where they are recorded
// or made to fail. FirmwareCases supplies headers and windows, FormatOffset adjusts the one window
// that depends on the link, and FrameBytes trims the buffer for comparison. Failure tests read the
// last error right after the build, before another platform call can replace it. The closing test
// checks the checksum alone, without the fixture.
constexpr std::size_t kMiB = 1024 * 1024;
const char* const kPath = "/fw/image.bin";

// A file whose every byte depends on its offset, so any window taken from the
// wrong place, or shifted by one, shows.
Bytes PatternFile(std::size_t size, std::uint32_t seed = 0) {
    Bytes bytes(size);
    for (std::size_t i = 0; i < size; ++i) {
        // The product wraps modulo 2^32, which unsigned arithmetic defines. With seed 0, offset 0
        // gives the byte 0, and offset 1 gives x = 0x9E3779B1 and the byte 0x9E ^ 0xEF ^ 0x01 =
        // 0x70.
        const auto x = static_cast<std::uint32_t>(i) * 2654435761u + seed;
        // The shifts bring higher bits of x into the byte. The low byte of the offset alone would
        // repeat every 256 bytes and hide a window displaced by a multiple of 256.
        bytes[i] = static_cast<std::uint8_t>((x >> 24) ^ (x >> 11) ^ (i & 0xFF));
    }
    return bytes;
}

// Each value is cut to its low 8 bits, so entries belong in 0 to 255. Characters work too: 'a'
// becomes 0x61.
Bytes Hex(std::initializer_list<int> values) {
    Bytes out;
    for (int v : values) {
        out.push_back(static_cast<std::uint8_t>(v));
    }
    return out;
}

// The frame as the format describes it: header, the window of the first 2 MiB
// (zeros past the end of the file), XOR checksum.
Bytes ExpectedFirmwareFrame(const Bytes& header, const Bytes& file, std::size_t offset,
                            std::size_t length) {
    Bytes frame = header;
    frame.reserve(header.size() + length + 1);
    // The sum starts after the header has been copied and takes in payload bytes only. A change in
    // the header therefore leaves the last byte of the frame as it is.
    std::uint8_t sum = 0;
    for (std::size_t i = offset; i < offset + length; ++i) {
        // The size test comes first and keeps the index inside the file. For a 1600000-byte file,
        // offset 1599999 gives a file byte and offset 1600000 gives zero. The 2 MiB test makes a
        // longer file count as if it were cut there.
        const std::uint8_t b = (i < file.size() && i < 2 * kMiB) ? file[i] : 0;
        frame.push_back(b);
        sum ^= b;
    }
    frame.push_back(sum);
    return frame;
}

// Drops the spare bytes behind the frame, which the buffer holds but the length does not count.
// The length must not exceed the buffer's size, or the range would run past its end.
Bytes FrameBytes(const DownloadFrame& frame) {
    return Bytes(frame.buffer.begin(), frame.buffer.begin() + static_cast<long>(frame.length));
}

// Where two byte strings first differ ("none" when they are equal), so that a
// wrong megabyte frame is reported in one line.
std::string FirstDifference(const Bytes& got, const Bytes& expected) {
    // Both ends are passed, so strings of different lengths can be compared without reading past
    // the shorter one.
    const auto [g, e] = std::mismatch(got.begin(), got.end(), expected.begin(), expected.end());
    // Both iterators must be at their ends. If the result is only a prefix of what is expected, 3
    // bytes against 4, the text is "at byte 3 of 3 (expected 4 bytes)" and not "none".
    if (g == got.end() && e == expected.end()) {
        return "none";
    }
    return "at byte " + std::to_string(g - got.begin()) + " of " + std::to_string(got.size()) +
           " (expected " + std::to_string(expected.size()) + " bytes)";
}

// The backend is in place before a test body runs, so BuildFrame can be called with plain paths.
// GoogleTest makes a new fixture for each test, and no files or recorded calls pass from one to
// the next.
class DownloadFrameTest : public ::testing::Test {
protected:
    // Must stay above installed: members are built in this order and destroyed in reverse, so the
    // backend exists for as long as it is installed.
    FakeBackend fake;
    win::ScopedBackend installed{fake};
};

// The offset is a position in the image file and holds for the given link. The length counts
// payload bytes only, without header and checksum, and the header spells the same number in three
// bytes, high byte first: 0x03 0x00 0x00 is 196608.
struct FirmwareCase {
    DownloadKind kind;
    FrameLink link;
    Bytes header;
    std::size_t offset;
    std::size_t length;
};

// Headers, windows and lengths of the fixed-length kinds, as the format gives
// them.
const std::vector<FirmwareCase>& FirmwareCases() {
    // Built once, on the first call, and handed out by reference, so callers may keep references
    // to its entries. Kind 3 has one entry per link because its offset depends on the link. Tests
    // that loop over the links themselves skip the extra three.
    static const std::vector<FirmwareCase> cases = {
        {1, FrameLink::Network, Hex({0x1D, 0x7E, 0x11, 0x03, 0x00, 0x00}), 0x180000, 196608},
        {2, FrameLink::Network, Hex({0x1D, 0x7E, 0x12, 0x04, 0x00, 0x00}), 0x1B0000, 262144},
        {3, FrameLink::Serial, Hex({0x1D, 0x7E, 0x13, 0x00, 0x80, 0x00}), 0x1F0000, 32768},
        {3, FrameLink::Parallel, Hex({0x1D, 0x7E, 0x13, 0x00, 0x80, 0x00}), 0x1F0000, 32768},
        {3, FrameLink::Usb, Hex({0x1D, 0x7E, 0x13, 0x00, 0x80, 0x00}), 0x1F8000, 32768},
        {3, FrameLink::Network, Hex({0x1D, 0x7E, 0x13, 0x00, 0x80, 0x00}), 0x1F8000, 32768},
        {4, FrameLink::Serial, Hex({0x1D, 0x7E, 0x14, 0x07, 0x00, 0x00}), 0x180000, 458752},
        {5, FrameLink::Usb,
         Hex({0x1B, 0x23, 0x46, 0x2F, 0x57, 0x20, 0x44, 0x4F, 0x57, 0x4E, 0x4C, 0x4F, 0x41, 0x44,
              0x23, 0x07, 0x00, 0x00}),
         0x180000, 458752},
        {7, FrameLink::Parallel, Hex({0x1C, 0x7E, 0x10, 0x00, 0x00, 0x02}), 0x100000, 1048576},
    };
    return cases;
}

// The window of a kind on a link, as the format gives it: kind 3 takes the
// 32 KiB below 0x1F8000 on the serial and parallel links and the last 32 KiB
// of the image on USB and the network.
std::size_t FormatOffset(const FirmwareCase& c, FrameLink link) {
    // For the other kinds the offset in the table holds on every link, whichever link the entry
    // names.
    if (c.kind != 3) {
        return c.offset;
    }
    // The two windows touch without overlapping: 0x1F0000 + 32768 is 0x1F8000, and 0x1F8000 +
    // 32768 is 0x200000, the 2 MiB limit.
    return link == FrameLink::Serial || link == FrameLink::Parallel ? 0x1F0000 : 0x1F8000;
}

constexpr FrameLink kAllLinks[] = {FrameLink::Serial, FrameLink::Parallel, FrameLink::Usb,
                                   FrameLink::Network};

TEST_F(DownloadFrameTest, FixedKindsMatchTheFormatOnEveryLinkForEveryFileSize) {
    // One byte, shorter than every window, around the start and the end of
    // every window (also ending inside one), inside the windows, exactly
    // 2 MiB, around it, and longer (only the first 2 MiB count).
    std::vector<std::size_t> sizes = {1, 1000, 1600000, 3 * kMiB};
    // These are the starts and ends of the windows. Kind 1, for example, runs from 0x180000 to
    // 0x1B0000, so a file of 0x180000 bytes gives it only zeros and a file one byte longer gives
    // it exactly one file byte.
    for (std::size_t edge : {0x100000, 0x180000, 0x1B0000, 0x1F0000, 0x1F8000, 0x200000}) {
        sizes.insert(sizes.end(), {edge - 1, edge, edge + 1});
    }
    for (std::size_t size : sizes) {
        const Bytes file = PatternFile(size, static_cast<std::uint32_t>(size));
        // The same path is used for every size, so the file added here takes the place of the
        // previous one.
        fake.AddFile(kPath, file);
        for (const FirmwareCase& c : FirmwareCases()) {
            if (c.kind == 3 && c.link != FrameLink::Serial) {
                continue;  // kind 3 once; its windows by link come from FormatOffset
            }
            for (FrameLink link : kAllLinks) {
                SCOPED_TRACE("kind " + std::to_string(c.kind) + ", link " +
                             std::to_string(static_cast<int>(link)) + ", file size " +
                             std::to_string(size));
                DownloadFrame frame;
                ASSERT_EQ(BuildFrame(kPath, c.kind, link, frame), 1);
                // A fatal assertion stops at the first wrong frame, since a single fault could
                // otherwise be reported for hundreds of combinations. Comparing the short text
                // also keeps GoogleTest from printing both megabyte vectors.
                ASSERT_EQ(FirstDifference(FrameBytes(frame),
                                          ExpectedFirmwareFrame(c.header, file, FormatOffset(c, link),
                                                                c.length)),
                          "none");
                // The buffer is the payload length plus 20 spare bytes, all zero.
                ASSERT_EQ(frame.buffer.size(), c.length + 20);
                // A 6-byte header and the checksum use 7 of the 20 extra bytes and leave 13 to
                // check here. Kind 5, with its 18-byte header, leaves one.
                for (std::size_t i = frame.length; i < frame.buffer.size(); ++i) {
                    ASSERT_EQ(frame.buffer[i], 0) << "spare byte " << i;
                }
            }
        }
    }
    // Checked once after all sizes, kinds and links, so a handle leaked by any of these builds
    // would show.
    EXPECT_EQ(fake.open_handles(), 0u);
}

// The file has 10 bytes, far fewer than any window's offset, yet the lengths are full: they follow
// from the kind and not from the file. Kind 1 gives 6 + 196608 + 1 = 196615, and kind 5 gives 18 +
// 458752 + 1 = 458771.
TEST_F(DownloadFrameTest, FrameLengthsOfTheFixedKinds) {
    fake.AddFile(kPath, PatternFile(10));
    const std::pair<DownloadKind, std::size_t> lengths[] = {
        {1, 196615}, {2, 262151}, {3, 32775}, {4, 458759}, {5, 458771}, {7, 1048583}};
    for (auto [kind, length] : lengths) {
        DownloadFrame frame;
        ASSERT_EQ(BuildFrame(kPath, kind, FrameLink::Network, frame), 1);
        EXPECT_EQ(frame.length, length) << "kind " << kind;
    }
}

TEST_F(DownloadFrameTest, FirmwareFileOf1600000BytesGivesItsTailThenZeros) {
    const Bytes file = PatternFile(1600000);
    fake.AddFile(kPath, file);
    DownloadFrame frame;
    ASSERT_EQ(BuildFrame(kPath, 1, FrameLink::Serial, frame), 1);
    // Skips the 6-byte header and stops before the checksum, leaving the 196608 payload bytes of
    // kind 1.
    const Bytes payload(frame.buffer.begin() + 6, frame.buffer.begin() + 6 + 196608);
    // The window starts at 0x180000 = 1572864, so the file still has 1600000 - 1572864 = 27136
    // bytes for it.
    EXPECT_EQ(Bytes(payload.begin(), payload.begin() + 27136),
              Bytes(file.begin() + 1572864, file.end()));
    // The remaining 196608 - 27136 = 169472 bytes have no file data behind them and must be zero.
    EXPECT_EQ(Bytes(payload.begin() + 27136, payload.end()), Bytes(169472, 0));
}

TEST_F(DownloadFrameTest, KindThreeTakesDifferentWindowsByLink) {
    const Bytes file = PatternFile(2 * kMiB);
    fake.AddFile(kPath, file);
    DownloadFrame serial;
    DownloadFrame network;
    ASSERT_EQ(BuildFrame(kPath, 3, FrameLink::Serial, serial), 1);
    ASSERT_EQ(BuildFrame(kPath, 3, FrameLink::Network, network), 1);
    // The headers of both frames are the same, so only the payload tells which window was taken.
    EXPECT_EQ(Bytes(serial.buffer.begin() + 6, serial.buffer.begin() + 6 + 32768),
              Bytes(file.begin() + 0x1F0000, file.begin() + 0x1F8000));
    // Over the network the window is the file's last 32 KiB.
    EXPECT_EQ(Bytes(network.buffer.begin() + 6, network.buffer.begin() + 6 + 32768),
              Bytes(file.end() - 32768, file.end()));
}

// Both files share their first 2 MiB, and the pattern goes on through the third, so bytes taken
// from beyond the limit would make the frames differ.
TEST_F(DownloadFrameTest, ThreeMiBFileGivesTheSameFrameAsItsFirstTwoMiB) {
    const Bytes big = PatternFile(3 * kMiB);
    fake.AddFile("/fw/big.bin", big);
    fake.AddFile("/fw/cut.bin", Bytes(big.begin(), big.begin() + 2 * kMiB));
    DownloadFrame a;
    DownloadFrame b;
    ASSERT_EQ(BuildFrame("/fw/big.bin", 4, FrameLink::Network, a), 1);
    ASSERT_EQ(BuildFrame("/fw/cut.bin", 4, FrameLink::Network, b), 1);
    EXPECT_EQ(FrameBytes(a), FrameBytes(b));
}

// The window begins at offset 0x100000, exactly where this file ends. It is still a valid frame
// because the file itself is not empty.
TEST_F(DownloadFrameTest, KindSevenOfAShortFileIsOneMiBOfZeros) {
    fake.AddFile(kPath, PatternFile(kMiB));  // exactly 1 MiB: nothing in the second MiB
    DownloadFrame frame;
    ASSERT_EQ(BuildFrame(kPath, 7, FrameLink::Usb, frame), 1);
    ASSERT_EQ(frame.length, 1048583u);
    EXPECT_EQ(Bytes(frame.buffer.begin(), frame.buffer.begin() + 6),
              Hex({0x1C, 0x7E, 0x10, 0x00, 0x00, 0x02}));
    EXPECT_EQ(Bytes(frame.buffer.begin() + 6, frame.buffer.begin() + 6 + static_cast<long>(kMiB)),
              Bytes(kMiB, 0));
    EXPECT_EQ(frame.buffer[6 + kMiB], 0);  // checksum of zeros
}

struct FontCase {
    const char* name;
    DownloadKind kind;
    Bytes file;
    Bytes frame;
};

// The three bytes after 0x1C 0x7E hold the file's length, high byte first, and the last header
// byte is 0x01 for kind 6 and 0x03 for kind 8. The checksum leaves the header out: 0x61 ^ 0x62 ^
// 0x63 = 0x60. An empty font still gives a frame of 7 bytes, whereas an empty firmware file gives
// none.
TEST_F(DownloadFrameTest, SmallFontFramesByteForByte) {
    const FontCase cases[] = {
        {"abc as kind 6", 6, Hex({'a', 'b', 'c'}),
         Hex({0x1C, 0x7E, 0x00, 0x00, 0x03, 0x01, 0x61, 0x62, 0x63, 0x60})},
        {"empty as kind 6", 6, {}, Hex({0x1C, 0x7E, 0x00, 0x00, 0x00, 0x01, 0x00})},
        {"abc as kind 8", 8, Hex({'a', 'b', 'c'}),
         Hex({0x1C, 0x7E, 0x00, 0x00, 0x03, 0x03, 0x61, 0x62, 0x63, 0x60})},
        {"zero bytes pass unchanged", 8, Hex({0x00, 0xFF, 0x00}),
         Hex({0x1C, 0x7E, 0x00, 0x00, 0x03, 0x03, 0x00, 0xFF, 0x00, 0xFF})},
    };
    for (const FontCase& c : cases) {
        SCOPED_TRACE(c.name);
        fake.AddFile("/fonts/f.fnt", c.file);
        DownloadFrame frame;
        ASSERT_EQ(BuildFrame("/fonts/f.fnt", c.kind, FrameLink::Serial, frame), 1);
        EXPECT_EQ(FrameBytes(frame), c.frame);
        // The same 20 extra bytes as for the firmware kinds, here added to the file's own size: 23
        // for the three-byte fonts and 20 for the empty one.
        EXPECT_EQ(frame.buffer.size(), c.file.size() + 20);
    }
}

TEST_F(DownloadFrameTest, LargeFontCarriesTheWholeFileWithItsLength) {
    const Bytes file = PatternFile(983040);
    fake.AddFile(kPath, file);
    DownloadFrame frame;
    ASSERT_EQ(BuildFrame(kPath, 6, FrameLink::Network, frame), 1);
    // 983040 is 0x0F0000, which the header below carries as 0x0F 0x00 0x00. Header and checksum
    // add 7 bytes.
    ASSERT_EQ(frame.length, 983047u);
    EXPECT_EQ(Bytes(frame.buffer.begin(), frame.buffer.begin() + 6),
              Hex({0x1C, 0x7E, 0x0F, 0x00, 0x00, 0x01}));
    EXPECT_EQ(Bytes(frame.buffer.begin() + 6, frame.buffer.begin() + 6 + 983040), file);
    std::uint8_t sum = 0;
    for (std::uint8_t b : file) {
        sum ^= b;
    }
    EXPECT_EQ(frame.buffer[6 + 983040], sum);
}

TEST_F(DownloadFrameTest, FontLengthFitsTwentyFourBitsOrIsRefused) {
    // 0xFFFFFF is the largest number three length bytes can hold, one byte short of 16 MiB.
    fake.AddFile(kPath, Bytes(0xFFFFFF, 0x5A));
    DownloadFrame frame;
    ASSERT_EQ(BuildFrame(kPath, 8, FrameLink::Network, frame), 1);
    EXPECT_EQ(Bytes(frame.buffer.begin(), frame.buffer.begin() + 6),
              Hex({0x1C, 0x7E, 0xFF, 0xFF, 0xFF, 0x03}));

    // One byte more cannot be said in the header: no frame with a wrong length.
    fake.AddFile(kPath, Bytes(0x1000000, 0x5A));
    EXPECT_EQ(BuildFrame(kPath, 6, FrameLink::Network, frame), 0);
    EXPECT_EQ(win::GetLastError(), win::ERROR_FILE_TOO_LARGE);
    // The frame still held the successful build from above, so a zero length shows that a refusal
    // also clears an earlier result.
    EXPECT_EQ(frame.length, 0u);
    EXPECT_EQ(fake.open_handles(), 0u);
}

// A firmware kind reads its window alone: one exclusive open, a move to the
// window, one read of the window's length, and the size asked only when
// nothing came from the window (to tell a file ending before it from an
// empty one).
TEST_F(DownloadFrameTest, FirmwareKindsSeekToTheirWindowAndReadOnlyIt) {
    const std::string kShort = "/fw/short.bin";
    fake.AddFile(kPath, PatternFile(2 * kMiB));
    // 4000 bytes end before every window, the lowest of which starts at 0x100000, so the read
    // returns nothing and the builder has to ask for the size.
    fake.AddFile(kShort, PatternFile(4000));
    for (const FirmwareCase& c : FirmwareCases()) {
        for (const std::string& path : {std::string(kPath), kShort}) {
            SCOPED_TRACE("kind " + std::to_string(c.kind) + ", link " +
                         std::to_string(static_cast<int>(c.link)) + ", " + path);
            // Clears the record so that the exact call list below holds this one build only.
            fake.ClearCalls();
            DownloadFrame frame;
            ASSERT_EQ(BuildFrame(path.c_str(), c.kind, c.link, frame), 1);
            const bool ends_before_window = path == kShort;
            std::vector<std::string> expected = {"CreateFileA", "SetFilePointer", "ReadFile"};
            if (ends_before_window) {
                expected.push_back("GetFileSize");
            }
            expected.push_back("CloseHandle");
            EXPECT_EQ(fake.CallNames(), expected);
            const auto opens = fake.CallsOf("CreateFileA");
            ASSERT_EQ(opens.size(), 1u);
            EXPECT_EQ(opens[0].name, path);
            // The recorded values are access, share mode, disposition and flags. Share mode 0
            // keeps other openers out while the window is being read.
            EXPECT_EQ(opens[0].args,
                      (std::vector<std::uint64_t>{win::GENERIC_READ, 0, win::OPEN_EXISTING, 0}));
            const auto seeks = fake.CallsOf("SetFilePointer");
            ASSERT_EQ(seeks.size(), 1u);
            // The distance is counted from the start of the file. All windows lie below 2 MiB, so
            // the upper half of the distance, checked next, stays 0.
            EXPECT_EQ(seeks[0].args[1], c.offset);
            EXPECT_EQ(seeks[0].args[2], 0u);
            EXPECT_EQ(seeks[0].args[3], win::FILE_BEGIN);
            // The full window is requested even when the file is shorter. The missing part comes
            // back as a short read and becomes zeros in the frame.
            EXPECT_EQ(fake.CallsOf("ReadFile").at(0).args[1], c.length);
            EXPECT_EQ(fake.open_handles(), 0u);
        }
    }
}

TEST_F(DownloadFrameTest, FontsAreMeasuredThenReadWholeAndEveryHandleIsClosed) {
    // A font is opened twice: once to measure it, once to read it.
    fake.AddFile("/f.fnt", PatternFile(77));
    DownloadFrame frame;
    ASSERT_EQ(BuildFrame("/f.fnt", 6, FrameLink::Network, frame), 1);
    EXPECT_EQ(fake.CallNames(), (std::vector<std::string>{"CreateFileA", "GetFileSize", "CloseHandle",
                                                          "CreateFileA", "ReadFile", "CloseHandle"}));
    // The read asks for the size found by the first open, which is why a font that changes between
    // the two opens needs the failure cases below.
    EXPECT_EQ(fake.CallsOf("ReadFile").back().args[1], 77u);
    EXPECT_EQ(fake.open_handles(), 0u);
}

// --- The builder never hands out a frame it could not fill from the file ---

struct FailureCase {
    const char* name;
    DownloadKind kind;
    std::function<void(FakeBackend&)> arrange;
    win::DWORD error;
};

// Covers the steps at which a build can fail: open, seek, read, and for fonts the gap between
// measuring and reading. In each case the platform's own error code must reach the caller, except
// that a shrunken font, where no call fails, gives ERROR_HANDLE_EOF.
TEST_F(DownloadFrameTest, NoFrameWhenTheFileCannotBeOpenedOrRead) {
    const FailureCase cases[] = {
        {"missing firmware file", 1, [](FakeBackend&) {}, win::ERROR_FILE_NOT_FOUND},
        {"missing font file", 6, [](FakeBackend&) {}, win::ERROR_FILE_NOT_FOUND},
        {"firmware file access denied", 4,
         [](FakeBackend& f) {
             f.AddFile(kPath, PatternFile(100));
             f.FailOpen(kPath, win::ERROR_ACCESS_DENIED);
         },
         win::ERROR_ACCESS_DENIED},
        {"firmware read fails", 5,
         [](FakeBackend& f) {
             f.AddFile(kPath, PatternFile(100));
             f.FailRead(kPath, win::ERROR_READ_FAULT);
         },
         win::ERROR_READ_FAULT},
        {"kind 7 read fails", 7,
         [](FakeBackend& f) {
             f.AddFile(kPath, PatternFile(100));
             f.FailRead(kPath, win::ERROR_READ_FAULT);
         },
         win::ERROR_READ_FAULT},
        {"kind 3 cannot move to its window", 3,
         [](FakeBackend& f) {
             f.AddFile(kPath, PatternFile(2 * kMiB));
             f.FailSeek(kPath, win::ERROR_GEN_FAILURE);
         },
         win::ERROR_GEN_FAILURE},
        {"font read fails", 8,
         [](FakeBackend& f) {
             f.AddFile(kPath, PatternFile(100));
             f.FailRead(kPath, win::ERROR_READ_FAULT);
         },
         win::ERROR_READ_FAULT},
        {"font shrinks between measuring and reading", 6,
         [](FakeBackend& f) {
             f.AddFile(kPath, PatternFile(100));
             // The hook gets the path and the number of opens before this one. It is stored in the
             // backend it refers to, so the captured reference stays good after arrange returns.
             f.on_open = [&f](const std::string& path, int earlier) {
                 // One earlier open means that the font has been measured at 100 bytes. The read
                 // then finds only 60, and the builder must refuse instead of filling up with
                 // zeros as it does for firmware.
                 if (earlier == 1) {
                     f.AddFile(path, PatternFile(60));
                 }
             };
         },
         win::ERROR_HANDLE_EOF},
        {"font vanishes between measuring and reading", 8,
         [](FakeBackend& f) {
             f.AddFile(kPath, PatternFile(100));
             f.on_open = [&f](const std::string& path, int earlier) {
                 // The failure is set during the first open, when none came before it, and not
                 // during the second as in the shrinking case.
                 if (earlier == 0) {
                     f.FailOpen(path, win::ERROR_FILE_NOT_FOUND);
                 }
             };
         },
         win::ERROR_FILE_NOT_FOUND},
    };
    for (const FailureCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A backend for each case, so injected failures and hooks do not carry over to the next.
        // It is declared before the scope that installs it and therefore outlives it.
        FakeBackend local;
        win::ScopedBackend scope(local);
        c.arrange(local);
        DownloadFrame frame;
        // Starts with old contents so that the checks below prove the builder emptied the frame,
        // which a fresh one could not show.
        frame.buffer.assign(5, 1);
        frame.length = 5;
        EXPECT_EQ(BuildFrame(kPath, c.kind, FrameLink::Network, frame), 0);
        EXPECT_EQ(win::GetLastError(), c.error);
        EXPECT_EQ(frame.length, 0u);
        EXPECT_TRUE(frame.buffer.empty());
        EXPECT_EQ(local.open_handles(), 0u);
    }
}

// A firmware file emptied after its check would put nothing but zeros into
// the printer's flash: no frame, on any link. One byte is enough for a frame
// (its windows all lie past that byte, so they are zeros).
TEST_F(DownloadFrameTest, EmptyFirmwareFileGivesNoFrameButOneByteDoes) {
    fake.AddFile("/fw/empty.bin", {});
    fake.AddFile("/fw/one.bin", Hex({0xA5}));
    for (const FirmwareCase& c : FirmwareCases()) {
        // The inner loop already takes kind 3 through all four links, so its other three entries
        // would only repeat the work.
        if (c.kind == 3 && c.link != FrameLink::Serial) {
            continue;  // kind 3 once; the links come below
        }
        for (FrameLink link : {FrameLink::Serial, FrameLink::Parallel, FrameLink::Usb, FrameLink::Network}) {
            SCOPED_TRACE("kind " + std::to_string(c.kind) + ", link " +
                         std::to_string(static_cast<int>(link)));
            DownloadFrame frame;
            frame.buffer.assign(5, 1);
            frame.length = 5;
            EXPECT_EQ(BuildFrame("/fw/empty.bin", c.kind, link, frame), 0);
            EXPECT_EQ(win::GetLastError(), win::ERROR_HANDLE_EOF);
            EXPECT_EQ(frame.length, 0u);
            EXPECT_TRUE(frame.buffer.empty());

            ASSERT_EQ(BuildFrame("/fw/one.bin", c.kind, link, frame), 1);
            // The refused build just above left ERROR_HANDLE_EOF, so a successful build has to
            // reset the last error itself.
            EXPECT_EQ(win::GetLastError(), win::ERROR_SUCCESS);
            EXPECT_EQ(FrameBytes(frame),
                      ExpectedFirmwareFrame(c.header, Hex({0xA5}), ImageWindowOffset(c.kind, link),
                                            c.length));
        }
    }
    EXPECT_EQ(fake.open_handles(), 0u);
}

// Shows that the builder does not fall back to a shared open: it reports the sharing violation,
// and the same call succeeds once the other handle is closed.
TEST_F(DownloadFrameTest, FileHeldExclusivelyByAnotherOpenerGivesNoFrame) {
    fake.AddFile(kPath, PatternFile(100));
    // Opened on the fake directly with share mode 0, standing in for another program that holds
    // the file.
    win::HANDLE other = fake.CreateFileA(kPath, win::GENERIC_READ, 0, nullptr, win::OPEN_EXISTING,
                                         0, nullptr);
    ASSERT_NE(other, win::INVALID_HANDLE_VALUE);
    DownloadFrame frame;
    EXPECT_EQ(BuildFrame(kPath, 1, FrameLink::Network, frame), 0);
    EXPECT_EQ(win::GetLastError(), win::ERROR_SHARING_VIOLATION);
    fake.CloseHandle(other);
    EXPECT_EQ(BuildFrame(kPath, 1, FrameLink::Network, frame), 1);
}

// The values lie just outside the valid range on both sides, plus a negative one. The file exists,
// so the error can only come from the kind.
TEST_F(DownloadFrameTest, KindsOutsideOneToEightGiveNoFrameAndTouchNoFile) {
    fake.AddFile(kPath, PatternFile(100));
    for (DownloadKind kind : {0, 9, -1}) {
        DownloadFrame frame;
        EXPECT_EQ(BuildFrame(kPath, kind, FrameLink::Network, frame), 0) << kind;
        EXPECT_EQ(win::GetLastError(), win::ERROR_INVALID_PARAMETER);
    }
    EXPECT_TRUE(fake.CallsOf("CreateFileA").empty());
}

// Runs 873 pieces of a 100-byte buffer against a plain loop. A checksum that works on several
// bytes at a time could go wrong at its unaligned start or in the bytes left over at the end.
TEST(XorChecksumTest, EqualsTheByteByByteXorAtEveryLengthAndAlignment) {
    const Bytes data = PatternFile(100);
    // Nine starts cover every position within an 8-byte word and come back to the first one.
    for (std::size_t start = 0; start < 9; ++start) {
        // Starts at size 0, where the checksum must be 0, and ends with the piece that reaches the
        // last byte of the data.
        for (std::size_t size = 0; start + size <= data.size(); ++size) {
            std::uint8_t expected = 0;
            for (std::size_t i = start; i < start + size; ++i) {
                expected ^= data[i];
            }
            ASSERT_EQ(XorChecksum(data.data() + start, size), expected) << start << "+" << size;
        }
    }
}

}  // namespace
}  // namespace kivo
