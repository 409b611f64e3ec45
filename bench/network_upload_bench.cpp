// A kind 7 upload (1 MiB frame) to printer-sim on loopback, through the real
// engine and backend. Measures the transfer stage, from the first frame byte
// to the last, and sets it against the time the same bytes take on a
// 100 Mbit/s line. Goal: at least 4 times faster.
//
//   network_upload_bench PRINTER_SIM SETTINGS_FILE [RUNS]
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "engine/download_frame.h"
#include "engine/fw_upload_ctrl.h"
#include "platform/posix/posix_backend.h"
#include "settings/settings.h"

namespace {

using Clock = std::chrono::steady_clock;

// The real backend, counting the write's retry pauses (100 and 200 ms).
class CountingBackend : public win::posix::PosixBackend {
public:
    void Sleep(win::DWORD ms) override {
        // A retry pause is recognised by its length alone, so this test must follow the write's
        // retry timing if that changes.
        if (ms == 100 || ms == 200) {
            ++retry_pauses;
        }
        PosixBackend::Sleep(ms);
    }
    int retry_pauses = 0;
};

// Marks the start when the engine enters the Transfer stage and the end when the bytes written
// reach the total, so work before that stage or after the last byte stays out of the figure.
class TransferTimer : public kivo::UploadProgressObserver {
public:
    void OnStage(kivo::UploadStage stage) override {
        if (stage == kivo::UploadStage::Transfer) {
            start_ = Clock::now();
        }
    }
    void OnBytesWritten(std::size_t written, std::size_t total) override {
        // Partial progress leaves the end mark alone, and a report of 0 of 0 does not count as
        // completion.
        if (written == total && total > 0) {
            end_ = Clock::now();
        }
    }
    // Meaningful only once both marks are set, so main reads it only after a successful upload.
    double Seconds() const { return std::chrono::duration<double>(end_ - start_).count(); }

private:
    Clock::time_point start_;
    Clock::time_point end_;
};

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s PRINTER_SIM SETTINGS_FILE [RUNS]\n", argv[0]);
        return 64;
    }
    const std::string sim = argv[1];
    const std::string settings_file = argv[2];
    const int runs = argc > 3 ? std::atoi(argv[3]) : 3;
    const char* address = "127.0.0.31";

    kivo::Settings settings;
    kivo::SettingsError error;
    // The mask is dereferenced in each run below, so settings that load without one are refused
    // here too.
    if (!kivo::LoadSettingsFile(settings_file, settings, error) || !settings.answer_mask) {
        std::fprintf(stderr, "bench: settings: %s\n", error.Message().c_str());
        return 78;
    }
    const std::string dir = std::filesystem::temp_directory_path() / "kivo-net-bench";
    std::filesystem::create_directories(dir);
    const std::string image = dir + "/image.bin";
    {
        std::vector<char> bytes(2 * 1024 * 1024);
        for (std::size_t i = 0; i < bytes.size(); ++i) {
            // Keeps bits 24 to 31 of the product, a fixed pattern: index 1 gives 0x9E, index 2
            // gives 0x3C.
            bytes[i] = static_cast<char>((i * 2654435761u) >> 24);
        }
        std::ofstream(image, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }

    const pid_t pid = ::fork();
    if (pid == 0) {
        ::setenv("KIVO_CONFIG", settings_file.c_str(), 1);
        // Keeps the simulator's output out of the results. On failure the child leaves by _exit,
        // which skips the exit handlers and stdio buffers inherited from the parent.
        if (std::freopen("/dev/null", "w", stdout) == nullptr) {
            ::_exit(127);
        }
        ::execl(sim.c_str(), sim.c_str(), "--tcp", address, static_cast<char*>(nullptr));
        ::_exit(127);
    }
    // The child sends no readiness signal; this pause gives it time to start before the first
    // upload.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));

    // Declared before the scope object that installs it, so it is destroyed after that object.
    CountingBackend backend;
    win::ScopedBackend installed(backend);
    std::vector<double> seconds;
    int failures = 0;
    for (int i = 0; i < runs; ++i) {
        kivo::CFWUploadCtrl ctrl;
        ctrl.SetAnswerMask(*settings.answer_mask);
        TransferTimer timer;
        ctrl.SetProgressObserver(&timer);
        kivo::UploadRequest request;
        request.pszPortName = address;
        request.nBaudCode = 8;
        request.pszFilePath = image;
        request.nKind = kivo::kKindFlash2;
        // A failed run is counted but adds no time, so an incomplete transfer cannot distort the
        // median.
        if (ctrl.Upload(request) != kivo::kUploadOk) {
            ++failures;
            continue;
        }
        seconds.push_back(timer.Seconds());
    }
    ::kill(pid, SIGTERM);
    ::waitpid(pid, nullptr, 0);
    std::filesystem::remove_all(dir);
    if (seconds.empty()) {
        std::printf("network bench: every upload failed\n");
        return 1;
    }
    std::sort(seconds.begin(), seconds.end());
    // With an even count this is the upper of the two middle values: 4 runs take the third
    // smallest.
    const double median = seconds[seconds.size() / 2];
    const double frame_bytes = 1048583.0;
    // Counts the frame's own bits, without protocol overhead: 8388664 bits take about 83.9 ms, so
    // the goal needs a median of about 21 ms or less.
    const double line_seconds = frame_bytes * 8.0 / 100e6;
    std::printf("network kind 7 upload: transfer stage median %.1f ms over %zu runs (%d failed, "
                "%d retry pauses); 100 Mbit/s line %.1f ms; speed-up %.2fx (goal >= 4.00x) %s\n",
                median * 1000, seconds.size(), failures, backend.retry_pauses, line_seconds * 1000,
                line_seconds / median,
                line_seconds / median >= 4.0 ? "met" : "MISSED");
    // A missed goal shows only in the printed text; the exit status stays 0.
    return 0;
}
