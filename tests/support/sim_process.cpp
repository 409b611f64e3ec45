#include "tests/support/sim_process.h"

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>

namespace kivo::test {
namespace {

int CountReadyLines(const std::string& path) {
    std::ifstream in(path);
    std::string line;
    int n = 0;
    while (std::getline(in, line)) {
        if (line.find("listening on") != std::string::npos ||
            line.find("line at") != std::string::npos ||
            line.find("device at") != std::string::npos) {
            ++n;
        }
    }
    return n;
}

}  // namespace

SimProcess::SimProcess(const std::string& program, const std::vector<std::string>& args,
                       const std::vector<std::string>& env, const std::string& output_file,
                       int ready_lines) {
    std::vector<std::string> argv = {program};
    argv.insert(argv.end(), args.begin(), args.end());
    // An earlier simulator's output must not be taken for this one's.
    ::unlink(output_file.c_str());
    process_ = std::make_unique<ChildProcess>(argv, env, output_file);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline) {
        if (CountReadyLines(output_file) >= ready_lines) {
            ready_ = true;
            return;
        }
        if (process_->WaitFor(10).has_value()) {
            return;  // it ended: not ready
        }
    }
}

SimProcess::~SimProcess() {
    Stop();
}

pid_t SimProcess::pid() const { return process_->pid(); }

std::size_t SimProcess::OpenDescriptors() const {
    std::size_t n = 0;
    std::error_code ec;
    for (std::filesystem::directory_iterator it("/proc/" + std::to_string(pid()) + "/fd", ec), end;
         !ec && it != end; it.increment(ec)) {
        ++n;
    }
    return n;
}

int SimProcess::Stop() { return process_->Stop(); }

}  // namespace kivo::test
