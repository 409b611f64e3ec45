// kivo_soak: many uploads of kivo-cli against printer-sim over the network
// and serial links, with the printer's faults, the kinds, the files and the
// serial speeds drawn from a seed. Every upload's exit status, stored
// payload, download log line, run time and the simulator's descriptors are
// checked; one line is printed for each mismatch and one summary line at the
// end.
//
// The uploads run in parallel lanes, because most of an upload is waiting
// (the 5 s the printer is given after each frame). Each lane is a process of
// its own, forked before anything else runs, so that it can start programs
// without sharing a process with other threads.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <exception>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "platform/posix/unique_fd.h"
#include "tests/soak/lane.h"
#include "tests/soak/lane_report.h"
#include "tests/soak/lane_settings.h"
#include "tests/soak/soak_options.h"
#include "tests/soak/soak_tally.h"
#include "tests/soak/upload_plan.h"
#include "tests/support/dev_settings.h"
#include "tests/support/fd_count.h"
#include "tests/support/temp_dir.h"

namespace {

using kivo::soak::LaneReport;
using kivo::soak::LaneSetup;
using kivo::soak::SoakOptions;
using kivo::soak::SoakTally;
using kivo::soak::UploadPlan;
using win::posix::UniqueFd;

constexpr int kExitMismatch = 1;
constexpr int kExitUsage = 64;
constexpr int kExitNoInput = 66;
constexpr int kExitConfig = 78;
constexpr int kAddressBlocks = 200;

int WaitForExit(pid_t pid) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) {
            return -1;
        }
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// A forked lane process and the reading end of its report pipe. One that is
// still running when its owner goes (the soak stopped early) is killed and
// reaped.
class LaneProcess {
public:
    LaneProcess(int index, pid_t pid, UniqueFd from_lane)
        : index_(index), pid_(pid), from_lane_(std::move(from_lane)) {}
    ~LaneProcess() {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            WaitForExit(pid_);
        }
    }
    LaneProcess(const LaneProcess&) = delete;
    LaneProcess& operator=(const LaneProcess&) = delete;
    LaneProcess(LaneProcess&& other) noexcept
        : index_(other.index_), pid_(std::exchange(other.pid_, -1)),
          from_lane_(std::move(other.from_lane_)), partial_(std::move(other.partial_)) {}
    LaneProcess& operator=(LaneProcess&&) = delete;

    int index() const { return index_; }
    UniqueFd& from_lane() { return from_lane_; }
    std::string& partial() { return partial_; }
    // Waits for the lane's end; its exit status (or 128 + signal).
    int Wait() { return WaitForExit(std::exchange(pid_, -1)); }
    // In a newly forked lane: this sibling is none of its business.
    void Disown() {
        pid_ = -1;
        from_lane_.Reset();
    }

private:
    int index_;
    pid_t pid_;
    UniqueFd from_lane_;
    std::string partial_;  // the start of a line not yet ended
};

void Print(const std::string& line) {
    std::fputs((line + "\n").c_str(), stdout);
    std::fflush(stdout);
}

// The lane process's whole life; it ends the process.
[[noreturn]] void LaneMain(const LaneSetup& setup, const std::vector<UploadPlan>& plans, int report_fd) {
    int code = 1;
    {
        LaneReport report(report_fd);
        try {
            code = kivo::soak::RunLane(setup, plans, report);
        } catch (const std::exception& e) {
            report.Mismatch("lane " + std::to_string(setup.index + 1) + " stopped: " + e.what());
        }
    }
    ::_exit(code);
}

// Reads every lane's lines until all lanes have closed their end.
void ReadLanes(std::vector<LaneProcess>& lanes, SoakTally& tally) {
    auto take = [&](const std::string& line) {
        if (const std::string text = tally.Take(line); !text.empty()) {
            Print(text);
        }
    };
    for (;;) {
        std::vector<pollfd> fds;
        std::vector<LaneProcess*> owners;
        for (LaneProcess& lane : lanes) {
            if (lane.from_lane().IsValid()) {
                fds.push_back({lane.from_lane().Get(), POLLIN, 0});
                owners.push_back(&lane);
            }
        }
        if (fds.empty()) {
            return;
        }
        if (::poll(fds.data(), fds.size(), -1) < 0) {
            if (errno == EINTR) {
                continue;
            }
            return;
        }
        for (std::size_t i = 0; i < fds.size(); ++i) {
            if (fds[i].revents == 0) {
                continue;
            }
            LaneProcess& lane = *owners[i];
            char buffer[4096];
            const ssize_t n = ::read(lane.from_lane().Get(), buffer, sizeof buffer);
            if (n < 0 && errno == EINTR) {
                continue;
            }
            if (n <= 0) {
                if (!lane.partial().empty()) {
                    take(lane.partial());
                    lane.partial().clear();
                }
                lane.from_lane().Reset();
                continue;
            }
            std::string& partial = lane.partial();
            partial.append(buffer, static_cast<std::size_t>(n));
            for (std::size_t end; (end = partial.find('\n')) != std::string::npos;) {
                take(partial.substr(0, end));
                partial.erase(0, end + 1);
            }
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    SoakOptions options;
    options.cli = KIVO_CLI_PATH;
    options.sim = PRINTER_SIM_PATH;
    options.config = std::string(KIVO_SOURCE_DIR) + "/config/kivo.conf";
    bool help = false;
    std::string error;
    if (!ParseSoakOptions(argc, argv, options, help, error)) {
        if (help) {
            std::fputs(kivo::soak::SoakUsage().c_str(), stdout);
            return 0;
        }
        std::fprintf(stderr, "kivo_soak: %s\n%s", error.c_str(), kivo::soak::SoakUsage().c_str());
        return kExitUsage;
    }
    for (const std::string* program : {&options.cli, &options.sim}) {
        if (::access(program->c_str(), X_OK) != 0) {
            std::fprintf(stderr, "kivo_soak: cannot run %s\n", program->c_str());
            return kExitNoInput;
        }
    }
    if (::access(options.config.c_str(), R_OK) != 0) {
        std::fprintf(stderr, "kivo_soak: cannot read the settings file %s\n", options.config.c_str());
        return kExitNoInput;
    }
    const std::string service = kivo::test::ServiceSection(options.config);
    if (!kivo::soak::SectionHasAnswerMask(service, options.config, error)) {
        std::fprintf(stderr, "kivo_soak: the settings give no answer mask: %s\n", error.c_str());
        return kExitConfig;
    }
    if (!options.seed_given) {
        std::random_device device;
        options.seed = (std::uint64_t{device()} << 32) | device();
    }
    const int lanes = std::min(options.lanes, options.uploads);
    const std::vector<UploadPlan> plans = kivo::soak::DrawPlans(options.seed, options.uploads, lanes);
    const std::size_t fds_at_start = kivo::test::OpenDescriptorCount();
    Print("soak: seed=" + std::to_string(options.seed) + " uploads=" + std::to_string(options.uploads) +
          " lanes=" + std::to_string(lanes));
    const auto started = std::chrono::steady_clock::now();

    SoakTally tally(plans, options.verbose);
    {
        kivo::test::TempDir root;
        const int first_block = static_cast<int>(::getpid() % kAddressBlocks);
        std::vector<LaneProcess> children;
        for (int lane = 0; lane < lanes; ++lane) {
            LaneSetup setup;
            setup.index = lane;
            setup.folder = root.File("lane-" + std::to_string(lane + 1));
            setup.cli = options.cli;
            setup.sim = options.sim;
            setup.service_section = service;
            setup.address_block = first_block;
            std::vector<UploadPlan> mine;
            for (const UploadPlan& p : plans) {
                if (p.lane == lane) {
                    mine.push_back(p);
                }
            }
            int ends[2];
            if (::pipe2(ends, O_CLOEXEC) != 0) {
                Print("soak: mismatch: lane " + std::to_string(lane + 1) + ": no pipe");
                tally.AddMismatch();
                continue;
            }
            UniqueFd read_end(ends[0]);
            UniqueFd write_end(ends[1]);
            std::fflush(stdout);
            std::fflush(stderr);
            const pid_t pid = ::fork();
            if (pid == 0) {
                read_end.Reset();
                for (LaneProcess& other : children) {
                    other.Disown();
                }
                LaneMain(setup, mine, write_end.Get());
            }
            if (pid < 0) {
                Print("soak: mismatch: lane " + std::to_string(lane + 1) + ": cannot fork");
                tally.AddMismatch();
                continue;
            }
            children.emplace_back(lane, pid, std::move(read_end));
        }
        ReadLanes(children, tally);
        for (LaneProcess& child : children) {
            const int status = child.Wait();
            if (status != 0) {
                Print("soak: mismatch: lane " + std::to_string(child.index() + 1) + " ended with status " +
                      std::to_string(status));
                tally.AddMismatch();
            }
        }
    }
    if (tally.uploads() < options.uploads) {
        Print("soak: mismatch: " + std::to_string(options.uploads - tally.uploads()) +
              " uploads were never run or never reported");
        for (int i = tally.uploads(); i < options.uploads; ++i) {
            tally.AddMismatch();
        }
    }
    const std::size_t fds_at_end = kivo::test::OpenDescriptorCount();
    if (fds_at_end != fds_at_start) {
        Print("soak: fd-leak: the soak holds " + std::to_string(fds_at_end) + " descriptors, " +
              std::to_string(fds_at_start) + " when it began");
        tally.AddFdLeak();
    }
    const auto seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    char took[64];
    std::snprintf(took, sizeof took, "soak: seed=%llu finished in %.1f s",
                  static_cast<unsigned long long>(options.seed), seconds);
    Print(took);
    Print(tally.Summary());
    return tally.mismatches() == 0 && tally.fd_leaks() == 0 ? 0 : kExitMismatch;
}
