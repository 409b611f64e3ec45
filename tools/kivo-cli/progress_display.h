// Shows an upload's progress on standard error: a bar with stage, bytes and
// rate on a terminal, one line per stage otherwise.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>

#include "engine/upload_progress.h"

namespace kivo::cli {

class ProgressDisplay : public UploadProgressObserver {
public:
    explicit ProgressDisplay(bool terminal);
    ~ProgressDisplay() override;

    void OnStage(UploadStage stage) override;
    void OnBytesWritten(std::size_t written, std::size_t total) override;
    void OnFrameNotTaken(std::size_t notTaken, std::size_t total, bool connectionFailed) override;

    // Whether the frame was built and its transfer began.
    bool TransferBegan() const { return transfer_began_; }
    // Why the printer does not have the whole frame, in words; empty when
    // the engine did not say.
    std::string NotTakenText() const;

private:
    void DrawBar();

    bool terminal_;
    bool bar_shown_ = false;
    bool transfer_began_ = false;
    UploadStage stage_ = UploadStage::Open;
    std::size_t written_ = 0;
    std::size_t total_ = 0;
    bool frame_not_taken_ = false;
    bool connection_failed_ = false;
    std::size_t not_taken_ = 0;
    std::size_t not_taken_total_ = 0;
    std::chrono::steady_clock::time_point transfer_start_;
    std::chrono::steady_clock::time_point transfer_end_{};
    std::chrono::steady_clock::time_point last_draw_;
};

const char* StageName(UploadStage stage);

}  // namespace kivo::cli
