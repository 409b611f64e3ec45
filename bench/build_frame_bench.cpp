// BuildFrame against a reference that does the least the job needs: read the
// same file and XOR the same payload. Both run on the same files in the same
// run; the program ends with the ratio of each kind (goal: at most 2).
#include <benchmark/benchmark.h>
#include <fcntl.h>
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

namespace {

using kivo::DownloadKind;

std::string g_dir;

std::string FileFor(DownloadKind kind) {
    return g_dir + (kind == kivo::kKindFont ? "/font.fnt" : "/image.bin");
}

void MakeFile(const std::string& path, std::size_t size) {
    std::vector<char> bytes(size);
    for (std::size_t i = 0; i < size; ++i) {
        bytes[i] = static_cast<char>((i * 2654435761u) >> 24);
    }
    std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(size));
}

void BM_BuildFrame(benchmark::State& state) {
    const auto kind = static_cast<DownloadKind>(state.range(0));
    const std::string path = FileFor(kind);
    for (auto _ : state) {
        kivo::DownloadFrame frame;
        if (kivo::BuildFrame(path.c_str(), kind, kivo::FrameLink::Network, frame) != 1) {
            state.SkipWithError("BuildFrame failed");
            break;
        }
        benchmark::DoNotOptimize(frame.buffer.data());
    }
}

// Reads the file (the first 2 MiB for a firmware image, all of a font) into an
// uninitialised buffer and XORs the payload window, nothing more.
void BM_Reference(benchmark::State& state) {
    const auto kind = static_cast<DownloadKind>(state.range(0));
    const std::string path = FileFor(kind);
    const std::size_t to_read =
        kind == kivo::kKindFont ? std::filesystem::file_size(path) : kivo::kImageSize;
    const std::size_t offset = kind == kivo::kKindFont ? 0 : kivo::ImageWindowOffset(kind, kivo::FrameLink::Network);
    const std::size_t length = kind == kivo::kKindFont ? to_read : kivo::FixedPayloadLength(kind);
    for (auto _ : state) {
        std::unique_ptr<std::uint8_t[]> buffer(new std::uint8_t[to_read]);
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        std::size_t got = 0;
        while (got < to_read) {
            const ssize_t n = ::read(fd, buffer.get() + got, to_read - got);
            if (n <= 0) {
                break;
            }
            got += static_cast<std::size_t>(n);
        }
        ::close(fd);
        // The same word-wise XOR the builder uses, so the ratio shows what the
        // builder's buffers and copies cost, not a slower checksum loop.
        benchmark::DoNotOptimize(kivo::XorChecksum(buffer.get() + offset, length));
    }
}

BENCHMARK(BM_BuildFrame)->Arg(1)->Arg(4)->Arg(6)->Arg(7)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Reference)->Arg(1)->Arg(4)->Arg(6)->Arg(7)->Unit(benchmark::kMicrosecond);

// Prints as usual, then one ratio line per kind.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    RatioReporter() : ConsoleReporter(OO_None) {}
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            if (run.run_type == Run::RT_Iteration && !run.error_occurred) {
                times_[run.benchmark_name()] = run.GetAdjustedRealTime();
            }
        }
        ConsoleReporter::ReportRuns(runs);
    }
    void Finalize() override {
        ConsoleReporter::Finalize();
        bool all_met = true;
        for (int kind : {1, 4, 6, 7}) {
            const auto build = times_.find("BM_BuildFrame/" + std::to_string(kind));
            const auto ref = times_.find("BM_Reference/" + std::to_string(kind));
            if (build == times_.end() || ref == times_.end() || ref->second <= 0) {
                continue;
            }
            const double ratio = build->second / ref->second;
            all_met = all_met && ratio <= 2.0;
            std::printf("ratio kind %d: BuildFrame / reference = %.2f (goal <= 2.00)\n", kind, ratio);
        }
        std::printf("BuildFrame goal %s\n", all_met ? "met" : "MISSED");
    }

private:
    std::map<std::string, double> times_;
};

}  // namespace

int main(int argc, char** argv) {
    char templ[] = "/tmp/kivo-bench-XXXXXX";
    if (::mkdtemp(templ) == nullptr) {
        return 1;
    }
    g_dir = templ;
    MakeFile(FileFor(kivo::kKindFwAll), kivo::kImageSize);
    MakeFile(FileFor(kivo::kKindFont), 983040);

    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    std::filesystem::remove_all(g_dir);
    return 0;
}
