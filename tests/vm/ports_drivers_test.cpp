// kivo-cli ports on a machine whose ports the kernel's own drivers found: the
// 16550A UARTs, the FTDI adapter, the parallel port and a USB printer with
// its maker, model and serial number; and each reached by its device path.
#include <gtest/gtest.h>

#include <string>

#include "tests/support/json_lines.h"
#include "tests/vm/drivers_world.h"
#include "tests/vm/usb_gadget.h"

namespace kivo {
namespace {

TEST(PortsDriversTest, KivoCliNamesWhatTheKernelFound) {
    test::UsbGadget printer("kivo-ports-printer", test::UsbGadget::Function::Printer, "dummy_udc.0", "KIVOSNPORTS");
    ASSERT_EQ(printer.problem(), "");
    const test::ProcessResult text = test::Run({test::kCli, "ports"});
    EXPECT_EQ(text.exit_status, 0) << text.err;
    std::cout << text.out;
    for (const char* want : {"/dev/ttyS1", "16550A UART", "/dev/ttyUSB0", "QEMU USB SERIAL", "/dev/lp0", "KIVO KIVO-SIM",
                             "KIVOSNPORTS", "accepted"}) {
        EXPECT_NE(text.out.find(want), std::string::npos) << want << " in:\n" << text.out;
    }
    const test::ProcessResult json = test::Run({test::kCli, "ports", "--json"});
    EXPECT_EQ(json.exit_status, 0) << json.err;
    std::cout << json.out;
    std::string bad;
    test::ParseJsonLines(json.out, bad);
    EXPECT_EQ(bad, "");
}

}  // namespace
}  // namespace kivo
