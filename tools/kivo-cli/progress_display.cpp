#include "tools/kivo-cli/progress_display.h"

#include <cstdio>

#include "core/delivery_text.h"
#include "tools/kivo-cli/console.h"
#include "tools/kivo-cli/progress_line.h"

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
    if (total > 0 && written >= total && transfer_end_ == std::chrono::steady_clock::time_point{}) {
        transfer_end_ = std::chrono::steady_clock::now();
    }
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
    ProgressFacts facts;
    facts.stage = StageName(stage_);
    facts.bytes = written_;
    facts.total = total_;
    // The rate while the frame goes out; once it is all written, the rate
    // it went at, not one that sinks through the pauses after it.
    if (total_ > 0 && transfer_began_) {
        const auto end = written_ >= total_ ? transfer_end_ : std::chrono::steady_clock::now();
        const double seconds = std::chrono::duration<double>(end - transfer_start_).count();
        if (seconds > 0) facts.rate = static_cast<double>(written_) / seconds;
    }
    const std::string line = ProgressLine(facts, TerminalColumns(stderr));
    std::fprintf(stderr, "\r\033[K%s", line.c_str());
    std::fflush(stderr);
    bar_shown_ = true;
}

}  // namespace kivo::cli
