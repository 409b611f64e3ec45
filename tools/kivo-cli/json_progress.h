// `kivo-cli upload --json`: the engine's progress as JSON lines on standard
// output, one object per stage change and per step of the transfer, each
// naming the port, written and flushed at once so that a program reading
// the lines (kivo-cli itself, for several printers) sees them as they happen.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdio>
#include <string>

#include "engine/upload_progress.h"

namespace kivo::cli {

// The stage's key in the JSON lines ("open", "probe", ... "close").
const char* StageKey(UploadStage stage);

// Writes one line (a JSON object's text) and flushes it.
void WriteJsonLine(std::FILE* out, const std::string& object);

class JsonProgress : public UploadProgressObserver {
public:
    // `also` (may be null) is told everything too: the human display.
    JsonProgress(std::FILE* out, std::string port, UploadProgressObserver* also);

    void OnStage(UploadStage stage) override;
    void OnBytesWritten(std::size_t written, std::size_t total) override;
    void OnFrameNotTaken(std::size_t notTaken, std::size_t total, bool connectionFailed) override;

    // The frame's size in bytes; 0 while no frame was built.
    std::size_t FrameBytes() const { return total_; }

private:
    std::FILE* out_;
    std::string port_;
    UploadProgressObserver* also_;
    std::size_t total_ = 0;
    std::size_t last_written_ = 0;
    bool any_progress_ = false;
    std::chrono::steady_clock::time_point transfer_start_{};
    std::chrono::steady_clock::time_point last_line_{};
};

}  // namespace kivo::cli
