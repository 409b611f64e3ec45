// kivo-cli's own file handling, the same on every system: which input files
// it refuses and with what words, the whole-file write of a frame (complete
// or not there, its bytes exactly), and what tells a file's states apart.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/temp_dir.h"
#include "tools/kivo-cli/file_identity.h"
#include "tools/kivo-cli/input_file.h"
#include "tools/kivo-cli/output_file.h"

namespace kivo::cli {
namespace {

TEST(CliFilesTest, InputFilesAreRefusedWithTheReason) {
    test::TempDir dir;
    std::filesystem::create_directory(dir.File("folder.bin"));
    const struct {
        std::string path;
        std::string problem;
    } cases[] = {
        {dir.File("missing.bin"), "no such file"},
        {dir.File("nowhere/fw.bin"), "no such file"},
        {dir.File("folder.bin"), "is a directory"},
        {dir.Write("empty.bin", {}), "the file is empty"},
        {dir.Write("fw.bin", {0x00}), ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(InputFileProblem(c.path), c.problem) << c.path;
    }
}

TEST(CliFilesTest, WholeFileWriteKeepsEveryByteAndLeavesNothingBehind) {
    test::TempDir dir;
    // Line feeds and carriage returns must not be touched on any system.
    const std::vector<std::uint8_t> frame = {0x0A, 0x0D, 0x0A, 0x00, 0xFF, 0x1A, 0x0D};
    const std::string path = dir.File("frame.bin");
    dir.Write("frame.bin", std::vector<std::uint8_t>(100, 0x55));  // replaced whole
    ASSERT_EQ(WriteWholeFile(path, frame.data(), frame.size()), "");
    EXPECT_EQ(test::ReadAll(path), frame);
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
        names.push_back(entry.path().filename().string());
    }
    EXPECT_EQ(names, std::vector<std::string>{"frame.bin"});  // no temporary file left

    const std::string unwritable = dir.File("nowhere/frame.bin");
    EXPECT_NE(WriteWholeFile(unwritable, frame.data(), frame.size()), "");
    EXPECT_FALSE(std::filesystem::exists(unwritable));
}

TEST(CliFilesTest, FileIdentityChangesWithTheFile) {
    test::TempDir dir;
    const std::string path = dir.Write("fw.bin", {1, 2, 3});
    const FileIdentity first = IdentifyFile(path);
    EXPECT_TRUE(first.exists);
    EXPECT_EQ(first.size, 3u);
    EXPECT_EQ(IdentifyFile(path), first);
    dir.Write("fw.bin", {1, 2, 3, 4});
    EXPECT_NE(IdentifyFile(path), first);
    EXPECT_FALSE(IdentifyFile(dir.File("missing.bin")).exists);
}

}  // namespace
}  // namespace kivo::cli
