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

// The inherited environment with `env`'s NAME=VALUE settings added or
// replacing, made before a fork: a forked child of a process with threads
// may only exec, not set variables.
std::vector<std::string> MergedEnvironment(const std::vector<std::string>& env);

// Pointers to the texts, ending in a null pointer, for exec calls.
std::vector<char*> ExecPointers(std::vector<std::string>& texts);

}  // namespace kivo::test
