#include "tests/soak/soak_options.h"

#include <charconv>
#include <string_view>

namespace kivo::soak {
namespace {

template <class Number>
bool ParseNumber(std::string_view text, Number& value) {
    const char* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, value);
    return ec == std::errc() && ptr == end;
}

}  // namespace

std::string SoakUsage() {
    return "usage: kivo_soak [--uploads N] [--lanes L] [--seed S] [--cli PATH] [--sim PATH] "
           "[--config PATH] [--verbose]\n"
           "Runs N uploads (default 300) of kivo-cli against printer-sim over the network and\n"
           "serial links in L parallel lanes (default 8), with faults drawn from the seed S\n"
           "(default: a random one, printed), checks each outcome and prints one summary line\n"
           "(--verbose: and one line for every upload).\n"
           "Exit status 0 when there was no mismatch and no descriptor leak.\n";
}

bool ParseSoakOptions(int argc, char** argv, SoakOptions& o, bool& help, std::string& error) {
    help = false;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            help = true;
            return false;
        }
        if (arg == "--verbose") {
            o.verbose = true;
            continue;
        }
        if (i + 1 >= argc) {
            error = "unknown option or missing value: " + std::string(arg);
            return false;
        }
        const std::string_view value = argv[++i];
        if (arg == "--uploads") {
            if (!ParseNumber(value, o.uploads) || o.uploads < 1) {
                error = "--uploads wants a number of 1 or more";
                return false;
            }
        } else if (arg == "--lanes") {
            if (!ParseNumber(value, o.lanes) || o.lanes < 1 || o.lanes > kMaxLanes) {
                error = "--lanes wants a number from 1 to " + std::to_string(kMaxLanes);
                return false;
            }
        } else if (arg == "--seed") {
            if (!ParseNumber(value, o.seed)) {
                error = "--seed wants a non-negative number";
                return false;
            }
            o.seed_given = true;
        } else if (arg == "--cli") {
            o.cli = value;
        } else if (arg == "--sim") {
            o.sim = value;
        } else if (arg == "--config") {
            o.config = value;
        } else {
            error = "unknown option: " + std::string(arg);
            return false;
        }
    }
    return true;
}

}  // namespace kivo::soak
