// The USB printer interfaces the fake platform's device enumeration reports,
// in order, each with the path the engine then opens as a port, and the
// failures a test may script for one of them.
#pragma once

#include <string>

namespace kivo::test {

struct FakeUsbInterface {
    std::string path;
    bool enum_fails = false;    // SetupDiEnumDeviceInterfaces fails for this index (not "no more")
    bool detail_fails = false;  // the detail query fails
};

}  // namespace kivo::test
