// The USB printing class's interfaces that are present, each with the
// device it belongs to.
#include <cstddef>
#include <vector>

#include "platform/win32/device_records.h"
#include "platform/win32/local_devices.h"

namespace win::win32 {
namespace {

// The USB printing class's device interface (usbprint.h's
// GUID_DEVINTERFACE_USBPRINT), {28D78FAD-5A12-11D1-AE5B-0000F803A8C2}.
const GUID kUsbPrintInterface = {0x28d78fad, 0x5a12, 0x11d1, {0xae, 0x5b, 0x00, 0x00, 0xf8, 0x03, 0xa8, 0xc2}};

}  // namespace

std::vector<LocalUsbPrinter> ListUsbPrinters() {
    std::vector<LocalUsbPrinter> printers;
    DeviceInfoSet set(
        ::SetupDiGetClassDevsW(&kUsbPrintInterface, nullptr, nullptr, DIGCF_PRESENT | DIGCF_DEVICEINTERFACE));
    if (!set.IsValid()) {
        return printers;
    }
    for (DWORD index = 0;; ++index) {
        SP_DEVICE_INTERFACE_DATA entry{};
        entry.cbSize = sizeof entry;
        if (!::SetupDiEnumDeviceInterfaces(set.Get(), nullptr, &kUsbPrintInterface, index, &entry)) {
            break;  // ERROR_NO_MORE_ITEMS, or the set cannot be read further
        }
        DWORD needed = 0;
        ::SetupDiGetDeviceInterfaceDetailW(set.Get(), &entry, nullptr, 0, &needed, nullptr);
        if (needed < sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_W)) {
            continue;
        }
        // The detail record is a header and the path behind it; the buffer is
        // allocated as the record type's own elements so that it is aligned.
        std::vector<SP_DEVICE_INTERFACE_DETAIL_DATA_W> buffer(needed / sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_W) +
                                                              1);
        auto* detail = buffer.data();
        detail->cbSize = sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_W);
        SP_DEVINFO_DATA device{};
        device.cbSize = sizeof device;
        if (!::SetupDiGetDeviceInterfaceDetailW(set.Get(), &entry, detail, needed, nullptr, &device)) {
            continue;
        }
        const std::size_t units = (needed - offsetof(SP_DEVICE_INTERFACE_DETAIL_DATA_W, DevicePath)) / sizeof(wchar_t);
        LocalUsbPrinter printer;
        printer.interface_path = Utf8(std::wstring_view(detail->DevicePath, units));
        printer.identity = IdentityOf(set.Get(), device);
        printers.push_back(std::move(printer));
    }
    return printers;
}

}  // namespace win::win32
