// The command line of `kivo-cli upload`, as understood.
#pragma once

#include <string>
#include <vector>

namespace kivo::cli {

struct UploadOptions {
    std::vector<std::string> ports;  // one upload per port, in this order
    int baud = 38400;
    int kind = 0;
    bool no_log = false;
    bool json = false;
    std::string file;
};

}  // namespace kivo::cli
