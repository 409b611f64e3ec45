// The printer-sim command line's values that are more than a number: the
// faults placed in a frame (--stall-at, --status-at) and a device to serve
// with the link it stands for (--device). Plain text in, values out, so that
// unit tests read them as the program does.
#pragma once

#include <cstdint>
#include <string>

namespace kivo::sim {

// Reads "BYTES:MS" of --stall-at: two whole numbers, BYTES at least 1 and MS
// from 1 to 600000. Returns an empty text, or what is wrong with it.
std::string ParseStallAt(const std::string& text, std::uint64_t& bytes, int& ms);

// What a USB printer reports through its port status while --status-at holds.
enum class PrinterState { PaperOut, Offline, Error };

// The word --status-at takes for a state ("paper-out", "offline", "error").
const char* PrinterStateName(PrinterState state);

// Reads "BYTES:STATE" of --status-at: BYTES a whole number, at least 1, and
// STATE one of the words above. Returns an empty text, or what is wrong.
std::string ParseStatusAt(const std::string& text, std::uint64_t& bytes, PrinterState& state);

// The link a served device stands for: told by the prefix of --device's
// value, or (Auto) by the device itself: a terminal is a serial line,
// anything else a USB printer.
enum class DeviceLink { Auto, Serial, Parallel, Usb };

struct DeviceArgument {
    DeviceLink link = DeviceLink::Auto;
    std::string path;
};

// Reads --device's "[serial:|parallel:|usb:]PATH". Returns an empty text, or
// what is wrong (an empty path).
std::string ParseDeviceArgument(const std::string& text, DeviceArgument& device);

}  // namespace kivo::sim
