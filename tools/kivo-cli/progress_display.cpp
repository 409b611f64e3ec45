#include "tools/kivo-cli/progress_display.h"

#include <cstdio>

#include "core/delivery_text.h"

namespace kivo::cli {

const char* StageName(UploadStage stage) {
    switch (stage) {
    case UploadStage::Open: return "opening the link";
    case UploadStage::Probe: return "probing the printer";
    case UploadStage::Handshake: return "handshake";
    case UploadStage::Transfer: return "sending the frame";
    case UploadStage::Acknowledgement: return "waiting for the printer's answer";
    case UploadStage::SettlePause: return "printer writing its flash memory";
    case UploadStage::Delivery: return "waiting for the printer to take the last bytes";
    case UploadStage::Close: return "closing the link";
    }
    return "?";
}

ProgressDisplay::ProgressDisplay(bool terminal) : terminal_(terminal) {}

ProgressDisplay::~ProgressDisplay() {
    if (bar_shown_) {
        std::fputc('\n', stderr);
    }
}

void ProgressDisplay::OnStage(UploadStage stage) {
    if (stage == UploadStage::Transfer) transfer_began_ = true;
    stage_ = stage;
    if (stage == UploadStage::Transfer) {
        transfer_start_ = std::chrono::steady_clock::now();
    }
    if (terminal_) {
        DrawBar();
    } else {
        std::fprintf(stderr, "kivo-cli: %s\n", StageName(stage));
    }
}

void ProgressDisplay::OnBytesWritten(std::size_t written, std::size_t total) {
    written_ = written;
    total_ = total;
    if (!terminal_) {
        if (written == total && total > 0) {
            std::fprintf(stderr, "kivo-cli: %zu of %zu bytes sent\n", written, total);
        }
        return;
    }
    const auto now = std::chrono::steady_clock::now();
    if (written == total || now - last_draw_ > std::chrono::milliseconds(100)) {
        last_draw_ = now;
        DrawBar();
    }
}

void ProgressDisplay::OnFrameNotTaken(std::size_t notTaken, std::size_t total,
                                      bool connectionFailed) {
    not_taken_ = notTaken;
    not_taken_total_ = total;
    connection_failed_ = connectionFailed;
    frame_not_taken_ = true;
}

std::string ProgressDisplay::NotTakenText() const {
    return frame_not_taken_ ? DescribeFrameNotTaken(not_taken_, not_taken_total_, connection_failed_)
                            : std::string();
}

void ProgressDisplay::DrawBar() {
    constexpr int kWidth = 30;
    const double fraction = total_ > 0 ? static_cast<double>(written_) / static_cast<double>(total_) : 0;
    const int filled = static_cast<int>(fraction * kWidth);
    char bar[kWidth + 1];
    for (int i = 0; i < kWidth; ++i) {
        bar[i] = i < filled ? '#' : '-';
    }
    bar[kWidth] = '\0';
    double rate = 0;
    if (total_ > 0) {
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - transfer_start_).count();
        rate = seconds > 0 ? static_cast<double>(written_) / 1024.0 / seconds : 0;
    }
    std::fprintf(stderr, "\r\033[K%-34s [%s] %3d%% %zu/%zu bytes %.1f KiB/s", StageName(stage_), bar,
                 static_cast<int>(fraction * 100), written_, total_, rate);
    std::fflush(stderr);
    bar_shown_ = true;
}

}  // namespace kivo::cli
