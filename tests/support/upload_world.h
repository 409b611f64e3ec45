// What an end-to-end upload test needs around kivo-cli and printer-sim: a
// folder with a settings file (the development [service] section, COM3, COM5
// and LPT2 mapped into the folder, the log in the folder), the simulator's
// store, sample bytes and the firmware window a frame must carry.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/run_process.h"
#include "tests/support/sim_process.h"
#include "tests/support/temp_dir.h"

namespace kivo::test {

using Bytes = std::vector<std::uint8_t>;

// n bytes that differ from place to place, the same for a seed on every run.
Bytes Pattern(std::size_t n, unsigned seed);

// The text of "key": value in one flat JSON line (printer-sim's frames.jsonl),
// quotes taken off; empty when the key is not there.
std::string JsonLineField(const std::string& line, const std::string& key);

// `length` bytes of `file` from `offset`, zeros past the file's end: what a
// firmware frame carries.
Bytes Window(const Bytes& file, std::size_t offset, std::size_t length);

// Empty when the two are equal, else their sizes and the first place they differ.
std::string FirstDifference(const Bytes& got, const Bytes& want);

// One frame line of the simulator's frames.jsonl.
struct StoredFrameLine {
    bool complete = false;
    int kind = 0;
    std::uint64_t received = 0;
    std::uint64_t last_byte_us = 0;  // when its last byte was read (monotonic clock)
    std::string file;
};

class UploadWorld {
public:
    // The programs' paths.
    UploadWorld(std::string cli, std::string sim);

    TempDir dir;
    std::string conf;
    std::string log;    // the download log
    std::string store;  // the simulator's --store folder

    // The serial line COM3 names (a simulator's --serial PATH).
    std::string Tty() const { return dir.File("ttyKIVO"); }
    // The parallel port LPT2 names.
    std::string Lp() const { return dir.File("lpKIVO"); }
    // COM5 names a path where nothing is.
    std::vector<std::string> Env() const { return {"KIVO_CONFIG=" + conf}; }

    // printer-sim with `args` and the store, its output in sim.log; the
    // caller checks ready().
    std::unique_ptr<SimProcess> StartSim(std::vector<std::string> args, int ready_lines = 1);

    // kivo-cli upload --port PORT --kind KIND [extra...] FILE.
    ProcessResult Upload(const std::string& port, int kind, const std::string& file,
                         const std::vector<std::string>& extra = {}) const;

    // The payload of stored frame `seq` of `kind` (throws when there is none).
    Bytes Stored(int seq, int kind) const;
    // The lines of frames.jsonl, in order; none before the first frame.
    std::vector<StoredFrameLine> FrameLines() const;
    // Waits up to timeout_ms for frames.jsonl to hold `count` lines; the lines there then.
    std::vector<StoredFrameLine> WaitForFrameLines(std::size_t count, int timeout_ms) const;
    // What printer-sim printed so far.
    std::string SimOutput() const;

private:
    std::string cli_;
    std::string sim_;
};

}  // namespace kivo::test
