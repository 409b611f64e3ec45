// BuildFrame of every kind against two references that read the bytes the
// frame carries (the kind's window of the image, all of a font) into an
// uninitialised buffer and XOR them, nothing more:
// - the plain reference (the goal's): open, seek, read and close straight
//   on the system, the least the job can cost;
// - the platform reference: the same platform calls as the builder
//   (CreateFileA shared with nobody, SetFilePointer, ReadFile, CloseHandle,
//   and a font's measuring open first), so its ratio shows what the
//   builder's own buffers and copies cost on top of them.
// All run on the same files in the same run, five times each, the repetitions
// of all of them interleaved at random (so that what else the machine does
// falls on all alike). The program ends with every kind's ratios of the
// median CPU times (goal against the plain reference: at most 1.3), and the
// plain one of the median wall times for comparison.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/download_frame.h"
#include "platform/api.h"
#include "platform/scoped_handle.h"
#include "protocol/checksum.h"
#include "protocol/image_window.h"

namespace {

using kivo::DownloadKind;
using kivo::protocol::FixedPayloadLength;
using kivo::protocol::ImageWindowOffset;
using kivo::protocol::XorChecksum;
using kivo::protocol::kImageSize;

constexpr double kGoal = 1.3;
constexpr int kRepetitions = 5;
constexpr kivo::FrameLink kLink = kivo::FrameLink::Network;
constexpr std::size_t kFontFileSize = 983040;   // kind 6 at its limit
constexpr std::size_t kHanjaFileSize = 458752;  // kind 8 at its limit

std::string g_dir;

std::string FileFor(DownloadKind kind) {
    return g_dir + (kind == kivo::kKindFont    ? "/font.fnt"
                    : kind == kivo::kKindHanja ? "/hanja.fnt"
                                               : "/image.bin");
}

bool IsFont(DownloadKind kind) {
    return kind == kivo::kKindFont || kind == kivo::kKindHanja;
}

void MakeFile(const std::string& path, std::size_t size) {
    std::vector<char> bytes(size);
    for (std::size_t i = 0; i < size; ++i) {
        bytes[i] = static_cast<char>((i * 2654435761u) >> 24);
    }
    std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(size));
}

void BuildFrameOf(benchmark::State& state, DownloadKind kind) {
    const std::string path = FileFor(kind);
    for (auto _ : state) {
        kivo::DownloadFrame frame;
        if (kivo::BuildFrame(path.c_str(), kind, kLink, frame) != 1) {
            state.SkipWithError("BuildFrame failed");
            break;
        }
        benchmark::DoNotOptimize(frame.buffer.data());
    }
}

// Both references XOR with the builder's own word-wise XorChecksum, so that
// the ratios show what the builder's buffers, copies and calls cost, not a
// slower checksum loop.

void PlainReferenceOf(benchmark::State& state, DownloadKind kind) {
    const std::string path = FileFor(kind);
    const off_t offset = IsFont(kind) ? 0 : static_cast<off_t>(ImageWindowOffset(kind, kLink));
    for (auto _ : state) {
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        std::size_t length = FixedPayloadLength(kind);
        if (IsFont(kind)) {
            struct stat st {};
            ::fstat(fd, &st);
            length = static_cast<std::size_t>(st.st_size);
        } else {
            ::lseek(fd, offset, SEEK_SET);
        }
        std::unique_ptr<std::uint8_t[]> buffer(new std::uint8_t[length]);
        std::size_t got = 0;
        while (got < length) {
            const ssize_t n = ::read(fd, buffer.get() + got, length - got);
            if (n <= 0) {
                break;
            }
            got += static_cast<std::size_t>(n);
        }
        ::close(fd);
        benchmark::DoNotOptimize(XorChecksum(buffer.get(), got));
    }
}

win::ScopedHandle OpenExclusively(const std::string& path) {
    return win::ScopedHandle(win::CreateFileA(path.c_str(), win::GENERIC_READ, 0, nullptr,
                                              win::OPEN_EXISTING, 0, nullptr));
}

void PlatformReferenceOf(benchmark::State& state, DownloadKind kind) {
    const std::string path = FileFor(kind);
    const auto offset = static_cast<win::LONG>(IsFont(kind) ? 0 : ImageWindowOffset(kind, kLink));
    for (auto _ : state) {
        win::DWORD length = FixedPayloadLength(kind);
        if (IsFont(kind)) {
            length = win::GetFileSize(OpenExclusively(path).Get(), nullptr);
        }
        win::ScopedHandle file = OpenExclusively(path);
        if (!IsFont(kind)) {
            win::SetFilePointer(file.Get(), offset, nullptr, win::FILE_BEGIN);
        }
        std::unique_ptr<std::uint8_t[]> buffer(new std::uint8_t[length]);
        win::DWORD got = 0;
        win::ReadFile(file.Get(), buffer.get(), length, &got, nullptr);
        file.Close();
        benchmark::DoNotOptimize(XorChecksum(buffer.get(), got));
    }
}

// Prints as usual, then one ratio line per kind that ran, from the medians
// of the repetitions.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    RatioReporter() : ConsoleReporter(OO_None) {}
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median" &&
                !run.error_occurred) {
                medians_[run.run_name.function_name] = {run.GetAdjustedCPUTime(),
                                                        run.GetAdjustedRealTime()};
            }
        }
        ConsoleReporter::ReportRuns(runs);
    }
    void Finalize() override {
        ConsoleReporter::Finalize();
        bool all_met = true;
        int measured = 0;
        for (DownloadKind kind = 1; kind <= 8; ++kind) {
            const std::string k = "/kind" + std::to_string(kind);
            const auto build = medians_.find("BuildFrame" + k);
            const auto plain = medians_.find("PlainReference" + k);
            const auto platform = medians_.find("PlatformReference" + k);
            if (build == medians_.end() || plain == medians_.end() || plain->second.cpu <= 0 ||
                plain->second.wall <= 0) {
                continue;
            }
            ++measured;
            const double ratio = build->second.cpu / plain->second.cpu;
            all_met = all_met && ratio <= kGoal;
            std::printf("ratio kind %d: BuildFrame / plain reference = %.2f CPU (goal <= %.2f), %.2f wall",
                        kind, ratio, kGoal, build->second.wall / plain->second.wall);
            if (platform != medians_.end() && platform->second.cpu > 0) {
                std::printf("; / platform reference = %.2f CPU", build->second.cpu / platform->second.cpu);
            }
            std::printf("\n");
        }
        std::printf("BuildFrame goal %s\n", measured == 0 ? "not measured" : all_met ? "met" : "MISSED");
    }

private:
    struct Times {
        double cpu;
        double wall;
    };
    std::map<std::string, Times> medians_;
};

}  // namespace

int main(int argc, char** argv) {
    char templ[] = "/tmp/kivo-bench-XXXXXX";
    if (::mkdtemp(templ) == nullptr) {
        return 1;
    }
    g_dir = templ;
    MakeFile(FileFor(kivo::kKindFwAll), kImageSize);
    MakeFile(FileFor(kivo::kKindFont), kFontFileSize);
    MakeFile(FileFor(kivo::kKindHanja), kHanjaFileSize);

    for (DownloadKind kind = 1; kind <= 8; ++kind) {
        const std::string k = "/kind" + std::to_string(kind);
        for (auto* b : {benchmark::RegisterBenchmark(("BuildFrame" + k).c_str(), BuildFrameOf, kind),
                        benchmark::RegisterBenchmark(("PlainReference" + k).c_str(), PlainReferenceOf, kind),
                        benchmark::RegisterBenchmark(("PlatformReference" + k).c_str(),
                                                     PlatformReferenceOf, kind)}) {
            b->Unit(benchmark::kMicrosecond)->MinTime(0.2)->Repetitions(kRepetitions)
                ->ReportAggregatesOnly(true);
        }
    }

    // The repetitions interleaved at random unless the command line says
    // otherwise.
    std::vector<char*> args(argv, argv + argc);
    char interleave[] = "--benchmark_enable_random_interleaving=true";
    args.insert(args.begin() + 1, interleave);
    int count = static_cast<int>(args.size());
    benchmark::Initialize(&count, args.data());
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    std::filesystem::remove_all(g_dir);
    return 0;
}
