/*
 * Builds a USB gadget as a tree of configfs folders and attributes, binds it to a controller and
 * finds the device nodes that appear. The constructor works through these stages and returns early
 * when one is seen to fail, leaving the reason in problem_. Plug and Unplug write the UDC
 * attribute and change plugged_ only on success, which tells the destructor whether to unbind
 * before it takes the tree apart.
 */
#include "tests/vm/usb_gadget.h"

#include <fcntl.h>
#include <glob.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <thread>

namespace kivo::test {
namespace {

namespace fs = std::filesystem;

constexpr const char* kGadgets = "/sys/kernel/config/usb_gadget/";

std::set<std::string> Matching(const std::string& pattern) {
    std::set<std::string> found;
    glob_t g{};
    // A pattern that matches nothing also gives a nonzero result, so no match is simply an empty
    // set.
    if (::glob(pattern.c_str(), 0, nullptr, &g) == 0) {
        for (std::size_t i = 0; i < g.gl_pathc; ++i) found.insert(g.gl_pathv[i]);
    }
    ::globfree(&g);
    return found;
}

// The node matching `pattern` that is not in `before`, waited for up to 10 s
// (the host side enumerates the device in the background).
std::string NewNode(const std::string& pattern, const std::set<std::string>& before) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    do {
        for (const std::string& path : Matching(pattern)) {
            if (before.count(path) == 0) return path;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    } while (std::chrono::steady_clock::now() < end);
    return {};
}

}  // namespace

bool WriteAttribute(const std::string& path, const std::string& text) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0) return false;
    // The kernel takes each write to an attribute as one complete value, so the text goes in a
    // single call and a short count is a failure.
    const ssize_t n = ::write(fd, text.data(), text.size());
    ::close(fd);
    return n == static_cast<ssize_t>(text.size());
}

std::string ReadAttribute(const std::string& path) {
    std::ifstream in(path);
    std::string line;
    std::getline(in, line);
    return line;
}

UsbGadget::UsbGadget(std::string name, Function function, std::string udc, std::string serial)
    : folder_(kGadgets + name), udc_(std::move(udc)) {
    const bool printer = function == Function::Printer;
    function_folder_ = folder_ + (printer ? "/functions/printer.0" : "/functions/acm.0");
    std::error_code ec;
    fs::create_directories(folder_ + "/strings/0x409", ec);
    fs::create_directories(function_folder_, ec);
    fs::create_directories(folder_ + "/configs/c.1", ec);
    if (ec) {
        problem_ = "cannot make the gadget in " + folder_ + ": " + ec.message();
        return;
    }
    const bool written =
        WriteAttribute(folder_ + "/idVendor", printer ? "0x0525" : "0x0525") &&
        WriteAttribute(folder_ + "/idProduct", printer ? "0xa700" : "0xa4a7") &&
        WriteAttribute(folder_ + "/strings/0x409/manufacturer", "KIVO") &&
        WriteAttribute(folder_ + "/strings/0x409/product", printer ? "KIVO-SIM" : "KIVO-SIM serial") &&
        WriteAttribute(folder_ + "/strings/0x409/serialnumber", serial) &&
        (!printer || WriteAttribute(function_folder_ + "/pnp_string",
                                    "MFG:KIVO;MDL:KIVO-SIM;CMD:KIVO;CLS:PRINTER;SN:" + serial + ";"));
    // The link puts the function into configuration c.1 and carries the function folder's last
    // part as its name, such as printer.0. It must exist before Plug, because a configuration
    // without functions cannot be bound.
    fs::create_symlink(function_folder_, folder_ + "/configs/c.1/" + fs::path(function_folder_).filename().string(),
                       ec);
    if (!written || ec) {
        problem_ = "cannot describe the gadget in " + folder_ + (ec ? ": " + ec.message() : "");
        return;
    }
    if (!printer) {
        gadget_end_ = "/dev/ttyGS" + ReadAttribute(function_folder_ + "/port_num");
    }
    // Both snapshots come before Plug: NewNode tells this gadget's nodes from those of other
    // devices only by their absence here.
    const std::set<std::string> gadget_before = Matching("/dev/g_printer*");
    const std::set<std::string> host_before = Matching(printer ? "/dev/usb/lp*" : "/dev/ttyACM*");
    if (!Plug()) return;
    if (printer) gadget_end_ = NewNode("/dev/g_printer*", gadget_before);
    host_end_ = NewNode(printer ? "/dev/usb/lp*" : "/dev/ttyACM*", host_before);
    if (gadget_end_.empty() || host_end_.empty()) {
        problem_ = "the gadget on " + udc_ + " has no " + (gadget_end_.empty() ? "gadget" : "host") +
                   " end after 10 s";
    }
}

UsbGadget::~UsbGadget() {
    if (plugged_) Unplug();
    std::error_code ec;
    // configfs refuses to remove a folder still in use, so the link goes first, then the
    // configuration and function, and the gadget's own folder last. Errors are ignored, since a
    // constructor that returned early leaves only part of the tree.
    fs::remove(folder_ + "/configs/c.1/" + fs::path(function_folder_).filename().string(), ec);
    ::rmdir((folder_ + "/configs/c.1").c_str());
    ::rmdir(function_folder_.c_str());
    ::rmdir((folder_ + "/strings/0x409").c_str());
    ::rmdir(folder_.c_str());
}

bool UsbGadget::Unplug() {
    // A lone line feed names no controller, which unbinds the gadget. On failure plugged_ stays
    // true, so the destructor tries again.
    if (!WriteAttribute(folder_ + "/UDC", "\n")) {
        problem_ = "cannot take the gadget off " + udc_ + ": " + std::strerror(errno);
        return false;
    }
    plugged_ = false;
    return true;
}

bool UsbGadget::Plug() {
    if (!WriteAttribute(folder_ + "/UDC", udc_)) {
        problem_ = "cannot bind the gadget to " + udc_ + ": " + std::strerror(errno);
        return false;
    }
    plugged_ = true;
    return true;
}

}  // namespace kivo::test
