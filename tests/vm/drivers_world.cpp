/*
 * Backs the guest tests with one piece of start-up work and a few stateless helpers. Static
 * initialisation registers an environment with GoogleTest, whose SetUp runs modprobe through
 * RunProcess; the helpers then start programs, read files and filter dmesg output afresh on each
 * call.
 */
#include "tests/vm/drivers_world.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <sstream>

#include "tests/support/temp_dir.h"

namespace kivo::test {

const std::string kCli = KIVO_CLI_PATH;
const std::string kSim = PRINTER_SIM_PATH;

std::string WorkFolder() {
    char here[4096];
    // A path that does not fit the buffer with its terminator makes getcwd fail; "." still works
    // for relative use.
    return ::getcwd(here, sizeof here) != nullptr ? std::string(here) : std::string(".");
}

ProcessResult Run(const std::vector<std::string>& argv) { return RunProcess(argv); }

std::string ReadText(const std::string& path) {
    const std::vector<std::uint8_t> bytes = ReadAll(path);
    return std::string(bytes.begin(), bytes.end());
}

// Matches are case-sensitive substrings, oldest first; an empty result can also mean dmesg printed
// nothing.
std::vector<std::string> KernelLines(const std::string& text) {
    const ProcessResult r = RunProcess({"/bin/dmesg"});
    std::vector<std::string> found;
    std::istringstream in(r.out);
    for (std::string line; std::getline(in, line);) {
        if (line.find(text) != std::string::npos) found.push_back(line);
    }
    return found;
}

namespace {

// Loads the drivers once, before the first test. A driver the kernel does
// not have fails every test that needs it, with its name.
class DriversEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        ASSERT_EQ(::geteuid(), 0u) << "the driver tests run as root in their virtual machine";
        // Each entry is a module and its parameters: the last runs "/sbin/modprobe dummy_hcd
        // num=3".
        for (const std::vector<std::string>& m : std::vector<std::vector<std::string>>{
                 {"usblp"}, {"libcomposite"}, {"usb_f_printer"}, {"usb_f_acm"}, {"cdc_acm"},
                 {"xhci_pci"}, {"ftdi_sio"}, {"parport_pc"}, {"lp"}, {"dummy_hcd", "num=3"}}) {
            std::vector<std::string> argv{"/sbin/modprobe"};
            argv.insert(argv.end(), m.begin(), m.end());
            const ProcessResult r = RunProcess(argv);
            // EXPECT lets the remaining modules load after one fails.
            EXPECT_EQ(r.exit_status, 0) << "modprobe " << m.front() << ": " << r.err;
        }
    }
};

// GoogleTest owns and deletes the environment.
const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new DriversEnvironment);

}  // namespace
}  // namespace kivo::test
