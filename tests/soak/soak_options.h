// The soak's command line.
#pragma once

#include <cstdint>
#include <string>

namespace kivo::soak {

struct SoakOptions {
    int uploads = 300;
    int lanes = 8;
    std::uint64_t seed = 0;
    bool seed_given = false;
    std::string cli;     // kivo-cli
    std::string sim;     // printer-sim
    std::string config;  // the settings file whose [service] section the lanes use
    bool verbose = false;  // a line for every upload, not only for mismatches
};

inline constexpr int kMaxLanes = 64;

// Parses argv over the defaults in `options`. Returns false with a message
// in `error` for a bad command line, or with `help` set for --help.
bool ParseSoakOptions(int argc, char** argv, SoakOptions& options, bool& help, std::string& error);

// The --help text.
std::string SoakUsage();

}  // namespace kivo::soak
