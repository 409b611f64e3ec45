// Runs a program to its end and collects its exit status and output.
#pragma once

#include <string>
#include <vector>

namespace kivo::test {

struct ProcessResult {
    int exit_status = -1;  // the exit status, or 128 + signal number
    std::string out;
    std::string err;
};

// argv[0] is the program's path. Standard input is /dev/null. `env` holds
// NAME=VALUE settings added to (or replacing in) the inherited environment.
ProcessResult RunProcess(const std::vector<std::string>& argv,
                         const std::vector<std::string>& env = {});

}  // namespace kivo::test
