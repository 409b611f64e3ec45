// The download commands' file tests: the firmware name test and the font
// size limits.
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

}  // namespace
}  // namespace kivo
