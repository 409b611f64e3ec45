#include "tools/kivo-cli/many_display.h"

#include <algorithm>

#include "settings/display_text.h"
#include "tools/kivo-cli/console.h"
#include "tools/kivo-cli/progress_line.h"

namespace kivo::cli {
namespace {

// Every text of a port comes from outside: the port and device as typed,
// and the stage and message as its child wrote them. Each is shown safe, so
// that no child's output (nor a name) can steer the terminal; the display's
// own sequences (cursor up, erase line) are added around them.
std::string Shown(const std::string& text) {
    return DisplayText(text);
}

std::string Padded(const std::string& text, std::size_t width) {
    return text.size() >= width ? text : text + std::string(width - text.size(), ' ');
}

std::string Seconds(double seconds) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", seconds);
    return text;
}

std::string Outcome(const PortUploadState& p) {
    if (p.Succeeded()) {
        return "ok";
    }
    return "FAILED (exit " + std::to_string(p.exit_status) + ")" + (p.message.empty() ? "" : ": " + Shown(p.message));
}

}  // namespace

ManyDisplay::ManyDisplay(std::FILE* out, bool terminal) : out_(out), terminal_(terminal) {}

std::string ManyDisplay::RunningLine(const PortUploadState& p, std::size_t port_width, std::size_t columns) const {
    ProgressFacts facts;
    facts.lead = Padded(Shown(p.display), port_width) + "  ";
    facts.stage = p.stage_text.empty() ? "starting" : Shown(p.stage_text);
    facts.bytes = p.bytes;
    facts.total = p.total;
    if (p.total > 0) facts.rate = p.rate;
    return ProgressLine(facts, columns);
}

std::string ManyDisplay::EndedLine(const PortUploadState& p) const {
    return Shown(p.display) + "  " + (p.Succeeded() ? "done in " + Seconds(p.seconds) + " s" : Outcome(p));
}

void ManyDisplay::Update(const std::vector<PortUploadState>& ports, bool now) {
    if (!terminal_) {
        return;
    }
    const auto time = std::chrono::steady_clock::now();
    if (!now && lines_drawn_ != 0 && time - last_draw_ < std::chrono::milliseconds(100)) {
        return;
    }
    last_draw_ = time;
    std::size_t running = 0;
    std::size_t waiting = 0;
    std::size_t finished = 0;
    std::size_t failed = 0;
    std::size_t port_width = 0;
    for (const auto& p : ports) {
        if (p.Running()) {
            ++running;
            port_width = std::max(port_width, Shown(p.display).size());
        } else if (p.ended) {
            ++finished;
            failed += p.Succeeded() ? 0 : 1;
        } else {
            ++waiting;
        }
    }
    // Each line fits the terminal, and the view its height: a wrapped line
    // or a view taller than the screen would spoil the redraw.
    const std::size_t columns = TerminalColumns(out_);
    const std::size_t rows = TerminalRows(out_);
    const std::size_t room = rows > 3 ? rows - 3 : 1;  // the counts, a "more" line and the cursor's
    std::vector<std::string> live;
    for (const auto& p : ports) {
        if (!p.Running()) continue;
        if (live.size() == room && running > room) {
            live.push_back(ProgressLine({"", "... and " + std::to_string(running - room) + " more running"}, columns));
            break;
        }
        live.push_back(RunningLine(p, port_width, columns));
    }
    std::string counts = std::to_string(running) + " running, " + std::to_string(waiting) + " waiting, " +
                         std::to_string(finished) + " finished";
    if (failed != 0) {
        counts += " (" + std::to_string(failed) + " failed)";
    }
    live.push_back(ProgressLine({"", counts}, columns));

    std::string text;
    if (lines_drawn_ != 0) {
        text += "\033[" + std::to_string(lines_drawn_) + "A";
    }
    for (const std::string& line : kept_) {
        text += "\r\033[K" + line + "\n";
    }
    for (const std::string& line : live) {
        text += "\r\033[K" + line + "\n";
    }
    // What is left of a taller view below is erased.
    const std::size_t written = kept_.size() + live.size();
    if (written < lines_drawn_) {
        for (std::size_t i = written; i < lines_drawn_; ++i) {
            text += "\r\033[K\n";
        }
        text += "\033[" + std::to_string(lines_drawn_ - written) + "A";
    }
    kept_.clear();
    lines_drawn_ = live.size();
    std::fputs(text.c_str(), out_);
    std::fflush(out_);
}

void ManyDisplay::StageChanged(const PortUploadState& p) {
    if (!terminal_) {
        std::fprintf(out_, "kivo-cli: %s: %s\n", Shown(p.display).c_str(), Shown(p.stage_text).c_str());
    }
}

void ManyDisplay::Ended(const PortUploadState& p) {
    if (terminal_) {
        kept_.push_back(EndedLine(p));  // whole: a kept line may wrap
    } else {
        std::fprintf(out_, "kivo-cli: %s: %s\n", Shown(p.display).c_str(),
                     p.Succeeded() ? ("done in " + Seconds(p.seconds) + " s").c_str() : Outcome(p).c_str());
    }
}

void ManyDisplay::Note(const std::string& text) {
    if (terminal_) {
        kept_.push_back("kivo-cli: " + text);
    } else {
        std::fprintf(out_, "kivo-cli: %s\n", text.c_str());
        std::fflush(out_);
    }
}

void ManyDisplay::Summary(const std::vector<PortUploadState>& ports, int exit_status) {
    std::size_t port_width = 4;
    std::size_t device_width = 6;
    for (const auto& p : ports) {
        port_width = std::max(port_width, Shown(p.port).size());
        device_width = std::max(device_width, p.device.empty() ? std::size_t{1} : Shown(p.device).size());
    }
    std::string text = "\n" + Padded("PORT", port_width) + "  " + Padded("DEVICE", device_width) +
                       "  SECONDS  RESULT\n";
    std::size_t failed = 0;
    std::string failed_ports;
    for (const auto& p : ports) {
        text += Padded(Shown(p.port), port_width) + "  " + Padded(p.device.empty() ? "-" : Shown(p.device), device_width) +
                "  " + Padded(Seconds(p.seconds), 7) + "  " + Outcome(p) + "\n";
        if (!p.Succeeded()) {
            ++failed;
            failed_ports += (failed_ports.empty() ? "" : ", ") + Shown(p.port);
        }
    }
    if (failed == 0) {
        text += "kivo-cli: all " + std::to_string(ports.size()) + " uploads succeeded\n";
    } else {
        text += "kivo-cli: " + std::to_string(failed) + " of " + std::to_string(ports.size()) +
                " uploads failed (" + failed_ports + "); exit status " + std::to_string(exit_status) + "\n";
    }
    std::fputs(text.c_str(), out_);
    std::fflush(out_);
}

}  // namespace kivo::cli
