#include "tools/kivo-cli/ports_file.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iostream>

#include "settings/display_text.h"
#include "tools/kivo-cli/exit_codes.h"
#include "tools/kivo-cli/input_file.h"
#include "tools/kivo-cli/upload_port.h"

namespace kivo::cli {
namespace {

bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r';
}

// The port a line holds, or empty.
std::string PortOfLine(const std::string& line) {
    std::size_t end = line.size();
    for (std::size_t i = 0; i < line.size(); ++i) {
        if (line[i] == '#' && (i == 0 || IsBlank(line[i - 1]))) {
            end = i;
            break;
        }
    }
    std::size_t begin = 0;
    while (begin < end && IsBlank(line[begin])) ++begin;
    while (end > begin && IsBlank(line[end - 1])) --end;
    return line.substr(begin, end - begin);
}

}  // namespace

int TakePortsText(std::istream& in, const std::string& name, UploadOptions& o, std::string& message) {
    const std::string shown = DisplayText(name);
    // Every port given with --port keeps its place before the file's.
    o.port_origins.resize(o.ports.size());
    std::size_t taken = 0;
    std::size_t bytes = 0;
    std::size_t number = 0;
    for (std::string line; std::getline(in, line);) {
        ++number;
        bytes += line.size() + 1;
        if (bytes > kMostPortsFileBytes) {
            message = "--ports-from " + shown + " is larger than " + std::to_string(kMostPortsFileBytes) +
                      " bytes: not a list of ports";
            return kExitUsage;
        }
        const std::string port = PortOfLine(line);
        if (port.empty()) {
            continue;
        }
        const std::string where = shown + " line " + std::to_string(number);
        if (const std::string problem = PortArgumentProblem(port); !problem.empty()) {
            message = where + ": " + DisplayText(port) + ": " + problem;
            return kExitUsage;
        }
        o.ports.push_back(port);
        o.port_origins.push_back(where + " (" + DisplayText(port) + ")");
        ++taken;
    }
    if (in.bad()) {
        message = "cannot read --ports-from " + shown;
        return kExitNoInput;
    }
    if (taken == 0) {
        message = "--ports-from " + shown + " names no port (one port a line; '#' begins a comment)";
        return kExitUsage;
    }
    return 0;
}

int TakePortsFile(UploadOptions& o, std::string& message) {
    if (o.ports_from == "-") {
        return TakePortsText(std::cin, "(standard input)", o, message);
    }
    // A folder opens as a stream that reads nothing: say what it is.
    if (const std::string why = InputFileProblem(o.ports_from);
        !why.empty() && why != "the file is empty" && why != "not a regular file") {
        message = "cannot read --ports-from " + DisplayText(o.ports_from) + ": " + why;
        return kExitNoInput;
    }
    std::ifstream in(o.ports_from, std::ios::binary);
    if (!in) {
        message = "cannot read --ports-from " + DisplayText(o.ports_from) + ": " + std::strerror(errno);
        return kExitNoInput;
    }
    return TakePortsText(in, o.ports_from, o, message);
}

}  // namespace kivo::cli
