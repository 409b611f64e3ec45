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

// argv[0] is the program's path. Standard input is /dev/null.
ProcessResult RunProcess(const std::vector<std::string>& argv);

}  // namespace kivo::test
