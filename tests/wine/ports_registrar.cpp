// The Windows side of kivo-cli.exe's port list tests under wine: records and
// removes devices through the system's SetupAPI, as drivers and the device
// manager do, and holds a port while another program runs. The Linux driver
// (e2e/kivo_cli_exe_ports_test.cpp) says what to do, one operation after
// another on one command line:
//   port ID PORTNAME FRIENDLY MAKER MODEL SERVICE   a device of the Ports class
//   usb-printer ID FRIENDLY MAKER MODEL             a USB printer and its linked
//                                                   interface; says "interface ID PATH"
//   map DEVICE PORTNAME / unmap DEVICE              a serial device map entry
//   remove ID                                       a device, with its interfaces
//   registered ID                                   says "registered ID yes" or "... no"
//   hold PATH -- PROGRAM ARGS...                    runs the program while holding
//                                                   PATH open without sharing (last)
// "-" stands for a text left unset. Exit status 0, or 1 with the failure on
// standard error; after hold, the program's own.
#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

#include "tests/wine/device_registry.h"
#include "tests/wine/usb_interface_registry.h"

namespace {

using kivo::test::DeviceTexts;

std::string Text(const char* arg) {
    return std::string(arg) == "-" ? std::string() : std::string(arg);
}

// The program's command line, each argument quoted for the run-time's parser
// (the tests' arguments hold no quotes).
std::string CommandLine(const std::vector<std::string>& args) {
    std::string line;
    for (const std::string& arg : args) {
        line += (line.empty() ? "\"" : " \"") + arg + "\"";
    }
    return line;
}

// Runs the program with this one's standard handles while PATH is held open
// (read and write, no sharing), as another program holds a port.
int HoldWhileRunning(const std::string& path, const std::vector<std::string>& program) {
    HANDLE held = ::CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    if (held == INVALID_HANDLE_VALUE) {
        std::fprintf(stderr, "cannot hold %s: error %lu\n", path.c_str(), ::GetLastError());
        return 1;
    }
    std::fflush(stdout);
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = ::GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = ::GetStdHandle(STD_OUTPUT_HANDLE);
    startup.hStdError = ::GetStdHandle(STD_ERROR_HANDLE);
    PROCESS_INFORMATION process{};
    std::string line = CommandLine(program);
    // The held handle is not inheritable: the program meets it as a stranger's.
    if (!::CreateProcessA(nullptr, line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &process)) {
        std::fprintf(stderr, "cannot start %s: error %lu\n", line.c_str(), ::GetLastError());
        ::CloseHandle(held);
        return 1;
    }
    ::WaitForSingleObject(process.hProcess, INFINITE);
    DWORD code = 1;
    ::GetExitCodeProcess(process.hProcess, &code);
    ::CloseHandle(process.hThread);
    ::CloseHandle(process.hProcess);
    ::CloseHandle(held);
    return static_cast<int>(code);
}

bool Need(int argc, int at, int count) {
    if (at + count < argc) {
        return true;
    }
    std::fprintf(stderr, "too few arguments at argument %d\n", at);
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    std::string error;
    for (int at = 1; at < argc;) {
        const std::string op = argv[at];
        if (op == "port" && Need(argc, at, 6)) {
            const std::string id = argv[at + 1];
            const DeviceTexts texts{Text(argv[at + 3]), Text(argv[at + 4]), Text(argv[at + 5]), Text(argv[at + 6])};
            if (!kivo::test::RegisterPortsClassDevice(id, argv[at + 2], &error) ||
                !kivo::test::DescribeDevice(id, texts, &error)) {
                break;
            }
            at += 7;
        } else if (op == "usb-printer" && Need(argc, at, 4)) {
            const std::string id = argv[at + 1];
            const std::string path = kivo::test::RegisterUsbPrinterInterface(id, &error);
            const DeviceTexts texts{Text(argv[at + 2]), Text(argv[at + 3]), Text(argv[at + 4]), {}};
            if (path.empty() || !kivo::test::DescribeDevice(id, texts, &error)) {
                break;
            }
            std::printf("interface %s %s\n", id.c_str(), path.c_str());
            at += 5;
        } else if (op == "map" && Need(argc, at, 2)) {
            if (!kivo::test::AddSerialMapEntry(argv[at + 1], argv[at + 2], &error)) {
                break;
            }
            at += 3;
        } else if (op == "unmap" && Need(argc, at, 1)) {
            kivo::test::RemoveSerialMapEntry(argv[at + 1]);
            at += 2;
        } else if (op == "remove" && Need(argc, at, 1)) {
            if (!kivo::test::RemoveDevice(argv[at + 1], &error)) {
                break;
            }
            at += 2;
        } else if (op == "registered" && Need(argc, at, 1)) {
            const bool registered = kivo::test::DeviceIsRegistered(argv[at + 1]);
            std::printf("registered %s %s\n", argv[at + 1], registered ? "yes" : "no");
            at += 2;
        } else if (op == "hold" && Need(argc, at, 3) && std::string(argv[at + 2]) == "--") {
            return HoldWhileRunning(argv[at + 1], std::vector<std::string>(argv + at + 3, argv + argc));
        } else {
            error = "cannot do '" + op + "' (argument " + std::to_string(at) + ")";
            break;
        }
    }
    if (!error.empty()) {
        std::fprintf(stderr, "kivo_ports_registrar: %s\n", error.c_str());
        return 1;
    }
    return 0;
}
