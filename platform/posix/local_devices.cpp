/*
 * Gives each LocalDeviceKind its fixed text; the switch has no default case, so a value outside
 * the enumeration ends at "unknown".
 */
#include "platform/posix/local_devices.h"

namespace win::posix {

const char* KindName(LocalDeviceKind kind) {
    switch (kind) {
    case LocalDeviceKind::Uart: return "uart";
    case LocalDeviceKind::UsbSerial: return "usb-serial";
    case LocalDeviceKind::UsbModem: return "usb-acm";
    case LocalDeviceKind::Parallel: return "parallel";
    case LocalDeviceKind::UsbPrinter: return "usb-printer";
    }
    return "unknown";
}

}  // namespace win::posix
