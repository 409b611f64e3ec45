#include "tools/kivo-cli/json_progress.h"

#include "tools/kivo-cli/json_writer.h"
#include "tools/kivo-cli/progress_display.h"

namespace kivo::cli {

const char* StageKey(UploadStage stage) {
    switch (stage) {
    case UploadStage::Open: return "open";
    case UploadStage::Probe: return "probe";
    case UploadStage::Handshake: return "handshake";
    case UploadStage::Transfer: return "transfer";
    case UploadStage::Acknowledgement: return "acknowledgement";
    case UploadStage::SettlePause: return "settle";
    case UploadStage::Delivery: return "delivery";
    case UploadStage::Close: return "close";
    }
    return "unknown";
}

void WriteJsonLine(std::FILE* out, const std::string& object) {
    std::fwrite(object.data(), 1, object.size(), out);
    std::fputc('\n', out);
    std::fflush(out);
}

JsonProgress::JsonProgress(std::FILE* out, std::string port, UploadProgressObserver* also)
    : out_(out), port_(std::move(port)), also_(also) {}

void JsonProgress::OnStage(UploadStage stage) {
    if (stage == UploadStage::Transfer) {
        transfer_start_ = std::chrono::steady_clock::now();
    }
    WriteJsonLine(out_, JsonObject()
                            .Add("port", port_)
                            .Add("event", "stage")
                            .Add("stage", StageKey(stage))
                            .Add("text", StageName(stage))
                            .Text());
    if (also_ != nullptr) also_->OnStage(stage);
}

void JsonProgress::OnBytesWritten(std::size_t written, std::size_t total) {
    if (also_ != nullptr) also_->OnBytesWritten(written, total);
    total_ = total;
    // A line for the first count, the last, and in between for each
    // hundredth of the frame or a quarter second that moved it on: enough to
    // draw a bar, few enough not to slow a fast link.
    if (any_progress_ && written == last_written_) {
        return;
    }
    const auto now = std::chrono::steady_clock::now();
    const bool due = !any_progress_ || written == total || written - last_written_ > total / 100 ||
                     now - last_line_ >= std::chrono::milliseconds(250);
    if (!due) {
        return;
    }
    const double seconds = std::chrono::duration<double>(now - transfer_start_).count();
    const double rate = written > 0 && seconds > 0 ? static_cast<double>(written) / seconds : 0.0;
    WriteJsonLine(out_, JsonObject()
                            .Add("port", port_)
                            .Add("event", "progress")
                            .Add("bytes", written)
                            .Add("total", total)
                            .Add("rate", rate)
                            .Text());
    any_progress_ = true;
    last_written_ = written;
    last_line_ = now;
}

void JsonProgress::OnFrameNotTaken(std::size_t notTaken, std::size_t total, bool connectionFailed) {
    if (also_ != nullptr) also_->OnFrameNotTaken(notTaken, total, connectionFailed);
    WriteJsonLine(out_, JsonObject()
                            .Add("port", port_)
                            .Add("event", "not_taken")
                            .Add("bytes", notTaken)
                            .Add("total", total)
                            .Add("connection_failed", connectionFailed)
                            .Text());
}

}  // namespace kivo::cli
