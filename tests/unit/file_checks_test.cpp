// The download commands' file tests: the firmware name test, the font size
// limits, and a firmware file against its kind's window of the image.
#include <gtest/gtest.h>

#include "core/file_checks.h"
#include "platform/api.h"
#include "tests/fake/fake_backend.h"

namespace kivo {
namespace {

TEST(FileChecksTest, FirmwareNameTest) {
    const struct {
        const char* path;
        DownloadKind kind;
        bool passes;
    } cases[] = {
        {"/fw/FW.BIN", 1, true},      {"/fw/fw.bin", 2, true},     {"/fw/Fw.BiN", 5, true},
        {"/fw/FW.HEX", 1, true},      {"/fw/fw.hex", 1, true},     {"/fw/FW.HIN", 1, true},
        {"/fw/FW.BEX", 1, true},      {"/fw/FW.HIX", 1, true},     {"/fw/FW.BEN", 1, true},
        {"/fw/FW.HEX", 2, false},     {"/fw/FW.BEN", 3, false},    {"/fw/FW.BIN2", 4, true},
        {"/fw/FW.BINS", 1, true},     {"/fw/FW.BI", 1, false},     {"/fw/FWBIN", 1, false},
        {"/fw/FW.", 2, false},        {"/fw/fw.bin.bak", 1, false}, {"/fw/fw.bak.bin", 1, true},
        // Folders with dots say nothing about the file.
        {"/home/op/fw-1.2/FW.BIN", 2, true}, {"/home/op/.cache/fw.bin", 3, true},
        {"/home/op/v1.2/FIRMWARE", 1, false}, {"/home/op/x.bin/FIRMWARE", 1, false},
        {"relative.dir/fw.bin", 2, true},
#ifdef _WIN32
        // Windows folders end at either slash.
        {"C:\\fw\\x.bin\\FIRMWARE", 1, false}, {"C:\\fw-1.2\\FW.BIN", 2, true},
        {"C:\\fw-1.2/FW.BIN", 2, true},
#endif
        {"", 1, false},
        // Kinds 6 to 8 have no name test.
        {"/fonts/font.ttf", 6, true}, {"/fonts/anything", 7, true}, {"/fonts/x", 8, true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(PassesExtensionTest(c.path, c.kind), c.passes) << c.path << " kind " << c.kind;
    }
}

TEST(FileChecksTest, FontSizeLimitsIncludeTheLimitItself) {
    test::FakeBackend fake;
    win::ScopedBackend scope(fake);
    const struct {
        std::size_t size;
        DownloadKind kind;
        FontSizeCheck result;
    } cases[] = {
        {983040, 6, FontSizeCheck::Ok},     {983041, 6, FontSizeCheck::TooBig},
        {458752, 8, FontSizeCheck::Ok},     {458753, 8, FontSizeCheck::TooBig},
        {0, 6, FontSizeCheck::Ok},          {983041, 8, FontSizeCheck::TooBig},
        {5000000, 7, FontSizeCheck::Ok},  // kind 7 has no limit
    };
    for (const auto& c : cases) {
        fake.AddFile("/font.fnt", std::vector<std::uint8_t>(c.size));
        EXPECT_EQ(CheckFontSize("/font.fnt", c.kind), c.result) << c.size << " kind " << c.kind;
    }
    EXPECT_EQ(fake.open_handles(), 0u);
    // The file is opened as an existing file, shared with nobody.
    const auto open = fake.CallsOf("CreateFileA").at(0);
    EXPECT_EQ(open.args, (std::vector<std::uint64_t>{win::GENERIC_READ, 0, win::OPEN_EXISTING, 0}));
}

TEST(FileChecksTest, AFontThatCannotBeOpenedIsSaidSoNotTooBig) {
    test::FakeBackend fake;
    win::ScopedBackend scope(fake);
    EXPECT_EQ(CheckFontSize("/missing.fnt", 6), FontSizeCheck::CannotOpen);
    fake.AddFile("/held.fnt", std::vector<std::uint8_t>(10));
    fake.FailOpen("/held.fnt", win::ERROR_SHARING_VIOLATION);
    EXPECT_EQ(CheckFontSize("/held.fnt", 8), FontSizeCheck::CannotOpen);
}

// Every firmware kind at the edges of its window and of the image, kind 3 on
// each link; the font kinds are sent whole and never refused by this rule.
TEST(FileChecksTest, AFirmwareFileMustReachItsWindowAndFitTheImage) {
    constexpr std::uint64_t kImage = 2097152;
    const struct {
        DownloadKind kind;
        FrameLink link;
        std::uint64_t window;  // where the kind's window begins
    } kinds[] = {
        {1, FrameLink::Serial, 0x180000},   {1, FrameLink::Network, 0x180000},
        {2, FrameLink::Parallel, 0x1B0000}, {2, FrameLink::Usb, 0x1B0000},
        {3, FrameLink::Serial, 0x1F0000},   {3, FrameLink::Parallel, 0x1F0000},
        {3, FrameLink::Usb, 0x1F8000},      {3, FrameLink::Network, 0x1F8000},
        {4, FrameLink::Network, 0x180000},  {5, FrameLink::Serial, 0x180000},
        {7, FrameLink::Usb, 0x100000},      {7, FrameLink::Network, 0x100000},
    };
    for (const auto& k : kinds) {
        const struct {
            std::uint64_t size;
            ImageFit fit;
        } sizes[] = {
            {0, ImageFit::EndsBeforeWindow},
            {k.window - 1, ImageFit::EndsBeforeWindow},
            {k.window, ImageFit::EndsBeforeWindow},  // ends exactly where the window begins
            {k.window + 1, ImageFit::Fits},           // one byte reaches it; zeros after
            {kImage - 1, ImageFit::Fits},
            {kImage, ImageFit::Fits},
            {kImage + 1, ImageFit::LargerThanImage},
            {20000000, ImageFit::LargerThanImage},
            {std::uint64_t{1} << 32, ImageFit::LargerThanImage},  // not its size modulo 4 GiB
        };
        for (const auto& s : sizes) {
            EXPECT_EQ(CheckImageFit(s.size, k.kind, k.link), s.fit)
                << "kind " << k.kind << " link " << static_cast<int>(k.link) << " size " << s.size;
        }
    }
    // Kind 3's serial window begins before its network window.
    EXPECT_EQ(CheckImageFit(0x1F0001, 3, FrameLink::Serial), ImageFit::Fits);
    EXPECT_EQ(CheckImageFit(0x1F0001, 3, FrameLink::Network), ImageFit::EndsBeforeWindow);
    // Fonts are sent whole.
    for (const DownloadKind font : {6, 8}) {
        EXPECT_EQ(CheckImageFit(1, font, FrameLink::Serial), ImageFit::Fits);
        EXPECT_EQ(CheckImageFit(kImage + 1, font, FrameLink::Network), ImageFit::Fits);
    }
}

TEST(FileChecksTest, AFirmwareFileOutsideTheImageIsNamedWithItsSizeAndWhatItsKindNeeds) {
    test::FakeBackend fake;
    win::ScopedBackend scope(fake);
    fake.AddFile("/fw/FW1.BIN", std::vector<std::uint8_t>(65536));
    EXPECT_EQ(ImageFitProblem("/fw/FW1.BIN", "FW1.BIN", 1, FrameLink::Network),
              "'FW1.BIN' is 65,536 bytes, but F/W1 (kind 1) sends the bytes 1,572,864 to 1,769,471 of "
              "the 2,097,152-byte firmware image, so the file must be longer than 1,572,864 bytes and "
              "at most 2,097,152 bytes");
    fake.AddFile("/fw/BIG.BIN", std::vector<std::uint8_t>(2097153));
    EXPECT_EQ(ImageFitProblem("/fw/BIG.BIN", "BIG.BIN", 3, FrameLink::Usb),
              "'BIG.BIN' is 2,097,153 bytes, larger than the firmware image: F/W3 (kind 3) over USB or "
              "the network sends the bytes 2,064,384 to 2,097,151 of the 2,097,152-byte firmware "
              "image, so the file must be longer than 2,064,384 bytes and at most 2,097,152 bytes");
    EXPECT_EQ(DescribeImageFit("F3.BIN", 2031616, 3, FrameLink::Serial),
              "'F3.BIN' is 2,031,616 bytes, but F/W3 (kind 3) over a serial or parallel port sends the "
              "bytes 2,031,616 to 2,064,383 of the 2,097,152-byte firmware image, so the file must be "
              "longer than 2,031,616 bytes and at most 2,097,152 bytes");
    // A file in its window, a font, and a file that cannot be opened: no word.
    fake.AddFile("/fw/PART.BIN", std::vector<std::uint8_t>(0x180001));
    EXPECT_EQ(ImageFitProblem("/fw/PART.BIN", "PART.BIN", 4, FrameLink::Serial), "");
    EXPECT_EQ(ImageFitProblem("/fw/FW1.BIN", "FW1.BIN", 6, FrameLink::Serial), "");
    EXPECT_EQ(ImageFitProblem("/fw/missing.BIN", "missing.BIN", 1, FrameLink::Serial), "");
    EXPECT_EQ(fake.open_handles(), 0u);
}

}  // namespace
}  // namespace kivo
