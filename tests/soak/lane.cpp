#include "tests/soak/lane.h"

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <thread>

#include "tests/soak/expected_outcome.h"
#include "tests/soak/lane_settings.h"
#include "tests/soak/sim_store.h"
#include "tests/support/fd_count.h"
#include "tests/support/run_process.h"
#include "tests/support/sim_process.h"
#include "tests/support/temp_dir.h"

namespace kivo::soak {
namespace {

using Bytes = std::vector<std::uint8_t>;
using Clock = std::chrono::steady_clock;
using test::SimProcess;

// How long a simulator may take to close a connection after the tool ended.
constexpr auto kDescriptorSettle = std::chrono::seconds(2);
constexpr auto kDescriptorPoll = std::chrono::milliseconds(20);
// Blocks of loopback addresses tried when another program holds one.
constexpr int kAddressTries = 8;
constexpr int kAddressBlocks = 200;

std::uint64_t MsSince(Clock::time_point start) {
    return static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count());
}

std::string Seconds(std::uint64_t ms) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f s", static_cast<double>(ms) / 1000.0);
    return text;
}

std::vector<std::string> ReadLines(const std::string& path) {
    std::vector<std::string> lines;
    std::ifstream in(path, std::ios::binary);
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

std::string LastLine(const std::string& text) {
    const std::size_t end = text.find_last_not_of("\r\n ");
    if (end == std::string::npos) {
        return {};
    }
    const std::size_t newline = text.rfind('\n', end);
    const std::size_t begin = newline == std::string::npos ? 0 : newline + 1;
    return text.substr(begin, end + 1 - begin);
}

std::string FileText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// coreutils' timeout, so that a hung kivo-cli is killed and counted instead
// of holding the soak up; empty when there is none.
std::string WatchdogProgram() {
    for (const char* path : {"/usr/bin/timeout", "/bin/timeout"}) {
        if (::access(path, X_OK) == 0) {
            return path;
        }
    }
    return {};
}

// Waits until the simulator holds `want` descriptors again; false (with the
// count it holds) when it does not within the settle time.
bool DescriptorsSettle(const SimProcess& sim, std::size_t want, std::size_t& held) {
    const auto deadline = Clock::now() + kDescriptorSettle;
    for (;;) {
        held = sim.OpenDescriptors();
        if (held == want) {
            return true;
        }
        if (Clock::now() >= deadline) {
            return false;
        }
        std::this_thread::sleep_for(kDescriptorPoll);
    }
}

std::string FirstDifference(const Bytes& got, const Bytes& want) {
    std::size_t i = 0;
    while (i < got.size() && i < want.size() && got[i] == want[i]) {
        ++i;
    }
    return "the stored payload (" + std::to_string(got.size()) + " bytes) differs from the window (" +
           std::to_string(want.size()) + " bytes) from byte " + std::to_string(i) + " on";
}

// Removes a file when the scope ends.
class RemovedAtEnd {
public:
    explicit RemovedAtEnd(std::string path) : path_(std::move(path)) {}
    ~RemovedAtEnd() {
        std::error_code ec;
        std::filesystem::remove(path_, ec);
    }
    RemovedAtEnd(const RemovedAtEnd&) = delete;
    RemovedAtEnd& operator=(const RemovedAtEnd&) = delete;

private:
    std::string path_;
};

class Lane {
public:
    Lane(const LaneSetup& setup, LaneReport& report)
        : setup_(setup), report_(report), watchdog_(WatchdogProgram()) {}

    bool Start();
    void Run(const UploadPlan& plan);
    void Finish();

private:
    // The simulator an upload talks to: the lane's own without a fault, or
    // one started for the upload's fault.
    struct Printer {
        std::unique_ptr<SimProcess> faulty;
        SimProcess* sim = nullptr;
        std::size_t fds_when_ready = 0;
        std::string store;
        std::string port;
    };

    std::string Address(int block, int host) const {
        return "127." + std::to_string(2 + block) + "." + std::to_string(setup_.index + 1) + "." +
               std::to_string(host);
    }
    std::vector<std::string> Env() const { return {"KIVO_CONFIG=" + conf_}; }
    std::unique_ptr<SimProcess> StartSim(const std::vector<std::string>& args, const std::string& log,
                                         int ready_lines, std::string& why) const;
    std::unique_ptr<SimProcess> StartFaultFree(std::string& why) const;
    bool PrinterFor(const UploadPlan& plan, Printer& printer);
    test::ProcessResult Upload(const UploadPlan& plan, const std::string& port, const std::string& file_path,
                               std::uint64_t watchdog_s) const;
    // Exactly one new line, beginning with the file's path, after a
    // success; none after a failure.
    void CheckLog(int status, const std::string& file_path, std::size_t lines_before, std::size_t& new_lines,
                  std::vector<std::string>& differences) const;
    // One new complete frame carrying the expected payload, or none.
    void CheckStore(const UploadPlan& plan, const Bytes& file, const std::string& store,
                    std::size_t frames_before, bool frame_wanted, std::vector<std::string>& differences) const;
    // The simulator's descriptors back to their count, and a clean end of
    // one started for the upload.
    void CheckPrinterAfter(const UploadPlan& plan, Printer& printer, Clock::time_point start,
                           std::vector<std::string>& differences);

    const LaneSetup& setup_;
    LaneReport& report_;
    std::string watchdog_;
    std::string conf_;
    std::string log_;
    std::string fault_free_tty_;
    std::string faulty_tty_;
    std::string fault_free_address_;
    std::string faulty_address_;
    std::string fault_free_store_;
    std::unique_ptr<SimProcess> fault_free_;
    std::size_t fault_free_fds_ = 0;
};

std::unique_ptr<SimProcess> Lane::StartSim(const std::vector<std::string>& args, const std::string& log,
                                           int ready_lines, std::string& why) const {
    auto sim = std::make_unique<SimProcess>(setup_.sim, args, Env(), log, ready_lines);
    if (!sim->ready()) {
        why = LastLine(FileText(log));
        return nullptr;
    }
    return sim;
}

std::unique_ptr<SimProcess> Lane::StartFaultFree(std::string& why) const {
    return StartSim({"--tcp", fault_free_address_, "--serial", fault_free_tty_, "--store", fault_free_store_},
                    setup_.folder + "/sim-fault-free.log", 2, why);
}

bool Lane::Start() {
    std::error_code ec;
    std::filesystem::create_directories(setup_.folder, ec);
    conf_ = setup_.folder + "/kivo.conf";
    log_ = setup_.folder + "/FW_LOG.TXT";
    fault_free_tty_ = setup_.folder + "/tty-fault-free";
    faulty_tty_ = setup_.folder + "/tty-faulty";
    fault_free_store_ = setup_.folder + "/store";
    if (!WriteLaneSettings(conf_, {fault_free_tty_, faulty_tty_, log_, setup_.service_section})) {
        report_.Mismatch("lane " + std::to_string(setup_.index + 1) + ": cannot write " + conf_);
        return false;
    }
    std::string why;
    for (int t = 0; t < kAddressTries && !fault_free_; ++t) {
        const int block = (setup_.address_block + 37 * t) % kAddressBlocks;
        fault_free_address_ = Address(block, 1);
        faulty_address_ = Address(block, 2);
        fault_free_ = StartFaultFree(why);
    }
    if (!fault_free_) {
        report_.Mismatch("lane " + std::to_string(setup_.index + 1) +
                         ": printer-sim without a fault did not start: " + why);
        return false;
    }
    fault_free_fds_ = fault_free_->OpenDescriptors();
    return true;
}

void Lane::CheckStore(const UploadPlan& plan, const Bytes& file, const std::string& store,
                      std::size_t frames_before, bool frame_wanted,
                      std::vector<std::string>& differences) const {
    const std::vector<StoredFrame> frames = ReadStoredFrames(store);
    std::vector<StoredFrame> complete;
    for (std::size_t i = frames_before; i < frames.size(); ++i) {
        if (frames[i].complete) {
            complete.push_back(frames[i]);
        }
    }
    if (!frame_wanted) {
        if (!complete.empty()) {
            differences.push_back("the printer stored " + std::to_string(complete.size()) +
                                  " complete frame(s) although none could arrive whole");
        }
        return;
    }
    if (complete.size() != 1) {
        differences.push_back("the printer stored " + std::to_string(complete.size()) +
                              " complete frames, expected 1");
        return;
    }
    const StoredFrame& f = complete.front();
    if (f.kind != plan.kind || !f.header_ok || !f.checksum_ok) {
        differences.push_back("the stored frame has kind " + std::to_string(f.kind) + ", header " +
                              (f.header_ok ? "ok" : "BAD") + ", checksum " + (f.checksum_ok ? "ok" : "BAD"));
    }
    const std::string payload_path = store + "/" + f.file;
    Bytes stored;
    try {
        stored = test::ReadAll(payload_path);
    } catch (const std::exception&) {
        differences.push_back("the stored payload " + payload_path + " cannot be read");
        return;
    }
    const Bytes want = ExpectedPayload(plan, file);
    if (stored != want) {
        differences.push_back(FirstDifference(stored, want));
    }
    std::error_code ec;
    std::filesystem::remove(payload_path, ec);  // checked; the disk need not keep it
}

bool Lane::PrinterFor(const UploadPlan& plan, Printer& printer) {
    const bool network = plan.link == SoakLink::Network;
    std::string why;
    if (plan.fault == Fault::None) {
        if (!fault_free_) {
            fault_free_ = StartFaultFree(why);
            if (!fault_free_) {
                report_.Mismatch(Describe(plan) + ": printer-sim without a fault did not start: " + why);
                return false;
            }
            fault_free_fds_ = fault_free_->OpenDescriptors();
        }
        printer.sim = fault_free_.get();
        printer.fds_when_ready = fault_free_fds_;
        printer.store = fault_free_store_;
        printer.port = network ? fault_free_address_ : "COM1";
        return true;
    }
    printer.store = setup_.folder + "/store-" + std::to_string(plan.number);
    std::vector<std::string> args = {network ? "--tcp" : "--serial", network ? faulty_address_ : faulty_tty_,
                                     "--store", printer.store};
    for (const std::string& option : FaultOptions(plan)) {
        args.push_back(option);
    }
    for (int attempt = 0; attempt < 2 && !printer.faulty; ++attempt) {
        printer.faulty = StartSim(args, setup_.folder + "/sim-faulty.log", 1, why);
    }
    if (!printer.faulty) {
        report_.Mismatch(Describe(plan) + ": printer-sim with the fault did not start: " + why);
        return false;
    }
    printer.sim = printer.faulty.get();
    printer.fds_when_ready = printer.sim->OpenDescriptors();
    printer.port = network ? faulty_address_ : "COM2";
    return true;
}

test::ProcessResult Lane::Upload(const UploadPlan& plan, const std::string& port,
                                 const std::string& file_path, std::uint64_t watchdog_s) const {
    std::vector<std::string> argv;
    if (!watchdog_.empty()) {
        argv = {watchdog_, "-s", "KILL", std::to_string(watchdog_s)};
    }
    argv.insert(argv.end(), {setup_.cli, "upload", "--port", port});
    if (plan.link == SoakLink::Serial) {
        argv.insert(argv.end(), {"--baud", std::to_string(plan.baud)});
    }
    argv.insert(argv.end(), {"--kind", std::to_string(plan.kind), file_path});
    return test::RunProcess(argv, Env());
}

void Lane::CheckLog(int status, const std::string& file_path, std::size_t lines_before,
                    std::size_t& new_lines, std::vector<std::string>& differences) const {
    const std::vector<std::string> lines = ReadLines(log_);
    new_lines = lines.size() >= lines_before ? lines.size() - lines_before : 0;
    if (status != 0) {
        if (new_lines != 0) {
            differences.push_back(std::to_string(new_lines) + " new lines in the download log after a failure");
        }
        return;
    }
    if (new_lines != 1) {
        differences.push_back(std::to_string(new_lines) + " new lines in the download log, expected 1");
    } else if (lines.back().rfind(file_path + " ", 0) != 0) {
        differences.push_back("the new log line '" + lines.back() + "' does not begin with the file's path");
    }
}

void Lane::CheckPrinterAfter(const UploadPlan& plan, Printer& printer, Clock::time_point start,
                             std::vector<std::string>& differences) {
    if (plan.fault == Fault::AcceptDelay) {
        // A connection the tool has given up is taken only when the delay is over.
        std::this_thread::sleep_until(start + std::chrono::milliseconds(plan.fault_value + 100));
    }
    if (plan.fault == Fault::Stall) {
        // A stalled printer hangs up 8 s after it stopped reading (the tool
        // may never be heard closing a connection the printer stopped
        // reading); it stopped within the upload, so 8.5 s from its start
        // is enough.
        std::this_thread::sleep_until(start + std::chrono::milliseconds(8500));
    }
    std::size_t held = 0;
    if (printer.sim->OpenDescriptors() == 0) {
        // It has ended (or crashed) by itself.
        if (printer.faulty) {
            differences.push_back("printer-sim with the fault ended during the upload (status " +
                                  std::to_string(printer.faulty->Stop()) + ")");
            printer.faulty.reset();
        } else {
            differences.push_back("printer-sim without a fault ended during the upload (status " +
                                  std::to_string(fault_free_->Stop()) + ")");
            fault_free_.reset();  // started again for the next upload that needs it
        }
    } else if (!DescriptorsSettle(*printer.sim, printer.fds_when_ready, held)) {
        report_.FdLeak(Describe(plan) + ": printer-sim holds " + std::to_string(held) + " descriptors, " +
                       std::to_string(printer.fds_when_ready) + " when it became ready");
    }
    if (printer.faulty) {
        const int status = printer.faulty->Stop();
        if (status != 0) {
            differences.push_back("printer-sim with the fault ended with status " + std::to_string(status));
        }
    }
    if (plan.fault != Fault::None) {
        std::error_code ec;
        std::filesystem::remove_all(printer.store, ec);  // the upload's own store
    }
}

void Lane::Run(const UploadPlan& plan) {
    const Bytes file = FileBytes(plan);
    const std::string file_path = std::filesystem::absolute(setup_.folder + "/upload-" +
                                                            std::to_string(plan.number) + plan.extension)
                                      .lexically_normal()
                                      .string();
    {
        std::ofstream out(file_path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
        out.close();
        if (!out) {
            report_.Mismatch(Describe(plan) + ": cannot write the file " + file_path);
            return;
        }
    }
    const RemovedAtEnd file_goes(file_path);
    Printer printer;
    if (!PrinterFor(plan, printer)) {
        return;
    }
    const std::size_t frames_before = ReadStoredFrames(printer.store).size();
    const std::size_t log_before = ReadLines(log_).size();

    const std::uint64_t bound_ms = RunBoundMs(plan);
    const std::uint64_t watchdog_s = 2 * bound_ms / 1000 + 30;
    const auto start = Clock::now();
    const test::ProcessResult r = Upload(plan, printer.port, file_path, watchdog_s);
    const std::uint64_t run_ms = MsSince(start);

    std::vector<std::string> differences;
    const int expected = ExpectedStatus(plan);
    if (r.exit_status != expected) {
        std::string said = LastLine(r.err);
        if (!watchdog_.empty() && r.exit_status == 128 + SIGKILL && run_ms >= watchdog_s * 1000) {
            said = "killed after " + Seconds(run_ms) + ": it hung";
        }
        differences.push_back("exit status " + std::to_string(r.exit_status) + ", expected " +
                              std::to_string(expected) + (said.empty() ? "" : " (" + said + ")"));
    }
    if (run_ms > bound_ms) {
        differences.push_back("the run took " + Seconds(run_ms) + ", more than its bound of " + Seconds(bound_ms));
    }
    std::size_t new_lines = 0;
    CheckLog(r.exit_status, file_path, log_before, new_lines, differences);
    if (r.exit_status == 0 || r.exit_status == expected) {
        CheckStore(plan, file, printer.store, frames_before, r.exit_status == 0 || ExpectsStoredFrame(plan),
                   differences);
    }
    CheckPrinterAfter(plan, printer, start, differences);

    report_.Upload(plan.number, r.exit_status, new_lines, run_ms);
    if (!differences.empty()) {
        std::string text = Describe(plan) + ":";
        for (std::size_t i = 0; i < differences.size(); ++i) {
            text += (i == 0 ? " " : "; ") + differences[i];
        }
        report_.Mismatch(text);
    }
}

void Lane::Finish() {
    if (fault_free_) {
        const int status = fault_free_->Stop();
        if (status != 0) {
            report_.Mismatch("lane " + std::to_string(setup_.index + 1) +
                             ": printer-sim without a fault ended with status " + std::to_string(status));
        }
        fault_free_.reset();
    }
}

}  // namespace

int RunLane(const LaneSetup& setup, const std::vector<UploadPlan>& plans, LaneReport& report) {
    const std::size_t fds_at_start = test::OpenDescriptorCount();
    int result = 0;
    {
        Lane lane(setup, report);
        if (lane.Start()) {
            for (const UploadPlan& plan : plans) {
                lane.Run(plan);
            }
        } else {
            result = 1;
        }
        lane.Finish();
    }
    const std::size_t fds_at_end = test::OpenDescriptorCount();
    if (fds_at_end != fds_at_start) {
        report.FdLeak("lane " + std::to_string(setup.index + 1) + ": the lane's process holds " +
                      std::to_string(fds_at_end) + " descriptors, " + std::to_string(fds_at_start) +
                      " when it began");
    }
    return result;
}

}  // namespace kivo::soak
