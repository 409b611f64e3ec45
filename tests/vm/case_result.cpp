// The result of one test that ran in the virtual machine, for CTest: the
// test program runs once in the guest (the drivers.vm test) and records
// every case in WORK/results.json, its output in WORK/guest.log. This
// program stands in front of the test program as CTest's emulator: asked to
// list the cases it runs the program itself (that works on any machine);
// asked to run one it reports that case's recorded result and output.
//
//   kivo_vm_case WORK PROGRAM [--gtest_list_tests | --gtest_filter=SUITE.CASE] [...]
#include <unistd.h>

#include <fstream>
#include <iostream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

namespace {

std::string ReadText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The case's part of the guest's output, from its RUN line to its result line.
std::string CaseOutput(const std::string& log, const std::string& name) {
    const std::size_t begin = log.find("[ RUN      ] " + name + "\n");
    if (begin == std::string::npos) return {};
    for (const char* end_mark : {"[       OK ] ", "[  FAILED  ] ", "[  SKIPPED ] "}) {
        const std::size_t end = log.find(end_mark + name, begin);
        if (end != std::string::npos) {
            const std::size_t line_end = log.find('\n', end);
            return log.substr(begin, line_end == std::string::npos ? std::string::npos : line_end + 1 - begin);
        }
    }
    return log.substr(begin);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::cerr << "usage: kivo_vm_case WORK PROGRAM [--gtest_list_tests | --gtest_filter=SUITE.CASE]\n";
        return 64;
    }
    const std::string work = argv[1];
    std::string name;
    for (int i = 3; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--gtest_list_tests") {
            execv(argv[2], argv + 2);
            std::cerr << "kivo_vm_case: cannot run " << argv[2] << "\n";
            return 70;
        }
        if (arg.rfind("--gtest_filter=", 0) == 0) name = arg.substr(15);
    }
    const std::string suite = name.substr(0, name.find('.'));
    const std::string test = name.find('.') == std::string::npos ? std::string() : name.substr(name.find('.') + 1);

    const std::string skipped = ReadText(work + "/skipped");
    if (!skipped.empty()) {
        std::cout << "[  SKIPPED ] " << name << ": " << skipped;
        return 0;
    }
    nlohmann::json results = nlohmann::json::parse(ReadText(work + "/results.json"), nullptr, false);
    if (results.is_discarded()) {
        std::cout << "kivo_vm_case: the virtual machine's run left no results in " << work
                  << "/results.json; the drivers.vm test's output tells why\n";
        return 1;
    }
    std::cout << CaseOutput(ReadText(work + "/guest.log"), name);
    for (const auto& s : results.value("testsuites", nlohmann::json::array())) {
        if (s.value("name", "") != suite) continue;
        for (const auto& c : s.value("testsuite", nlohmann::json::array())) {
            if (c.value("name", "") != test) continue;
            if (c.value("result", "") == "SKIPPED") {
                std::cout << "[  SKIPPED ] " << name << "\n";
                return 0;
            }
            const auto failures = c.value("failures", nlohmann::json::array());
            for (const auto& f : failures) std::cout << f.value("failure", "") << "\n";
            if (c.value("status", "") != "RUN") {
                std::cout << "kivo_vm_case: " << name << " did not run in the virtual machine\n";
                return 1;
            }
            return failures.empty() ? 0 : 1;
        }
    }
    std::cout << "kivo_vm_case: " << name << " is not in the virtual machine's results\n";
    return 1;
}
