// A USB device made of the kernel's own gadget functions on a dummy_hcd
// controller (configfs): a USB printer (usb_f_printer, the printer's end at
// /dev/g_printerN and usblp's at /dev/usb/lpN) or a CDC ACM serial function
// (the gadget's end at /dev/ttyGSN, cdc_acm's at /dev/ttyACMN). Plugged in
// when made, unplugged and taken apart when destroyed.
#pragma once

#include <string>

namespace kivo::test {

class UsbGadget {
public:
    enum class Function { Printer, Acm };

    // `name`: the gadget's folder; `udc`: the controller ("dummy_udc.0");
    // `serial`: the device's serial number string.
    UsbGadget(std::string name, Function function, std::string udc, std::string serial);
    ~UsbGadget();
    UsbGadget(const UsbGadget&) = delete;
    UsbGadget& operator=(const UsbGadget&) = delete;

    // Empty when the gadget is plugged in and both ends are there, else what failed.
    const std::string& problem() const { return problem_; }
    // The gadget's end (/dev/g_printerN, /dev/ttyGSN) and the host's
    // (/dev/usb/lpN, /dev/ttyACMN).
    const std::string& gadget_end() const { return gadget_end_; }
    const std::string& host_end() const { return host_end_; }

    // Pulls the cable (the gadget leaves its controller) or plugs it back;
    // false (and problem()) when the kernel refused.
    bool Unplug();
    bool Plug();

private:
    std::string folder_;
    std::string function_folder_;
    std::string udc_;
    std::string problem_;
    std::string gadget_end_;
    std::string host_end_;
    bool plugged_ = false;
};

// Writes `text` to a sysfs or configfs attribute; false when it cannot.
bool WriteAttribute(const std::string& path, const std::string& text);
// An attribute's text without its line feed; empty when it cannot be read.
std::string ReadAttribute(const std::string& path);

}  // namespace kivo::test
