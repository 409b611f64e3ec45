// Shows an upload's progress on standard error: a bar with stage, bytes and
// rate on a terminal, one line per stage otherwise.
#pragma once

#include <chrono>
#include <cstddef>

#include "engine/upload_progress.h"

namespace kivo::cli {

class ProgressDisplay : public UploadProgressObserver {
public:
    explicit ProgressDisplay(bool terminal);
    ~ProgressDisplay() override;

    void OnStage(UploadStage stage) override;
    void OnBytesWritten(std::size_t written, std::size_t total) override;

    // Whether the frame was built and its transfer began.
    bool TransferBegan() const { return transfer_began_; }

private:
    void DrawBar();

    bool terminal_;
    bool bar_shown_ = false;
    bool transfer_began_ = false;
    UploadStage stage_ = UploadStage::Open;
    std::size_t written_ = 0;
    std::size_t total_ = 0;
    std::chrono::steady_clock::time_point transfer_start_;
    std::chrono::steady_clock::time_point last_draw_;
};

const char* StageName(UploadStage stage);

}  // namespace kivo::cli
