// The USB printer: found among the present devices of the USB printer
// interface class through SetupAPI, which is loaded at run time, and opened
// for overlapped I/O with the parallel link's primitives.
#include <cstring>
#include <memory>
#include <new>
#include <string_view>

#include "engine/fw_upload_ctrl.h"
#include "platform/api.h"
#include "platform/setupapi.h"
#include "protocol/links.h"

namespace kivo {
namespace {

// Appended to the device path for the upload's open.
constexpr char kUsbOpenSuffix[] = "\\USB0/4";
constexpr std::size_t kUsbOpenSuffixLength = 7;
static_assert(sizeof(kUsbOpenSuffix) - 1 == kUsbOpenSuffixLength);
// Longest device path that fits the buffer with the suffix and the terminator.
constexpr std::size_t kMaxUsbPathLength =
    std::tuple_size_v<DevicePathBuffer> - kUsbOpenSuffixLength - 1;

constexpr win::DWORD kPurgeAll =
    win::PURGE_TXABORT | win::PURGE_RXABORT | win::PURGE_TXCLEAR | win::PURGE_RXCLEAR;

// The four entry points of the last load; replaced at every load.
struct SetupApiEntryPoints {
    win::PFN_SetupDiEnumDeviceInterfaces enumDeviceInterfaces = nullptr;
    win::PFN_SetupDiDestroyDeviceInfoList destroyDeviceInfoList = nullptr;
    win::PFN_SetupDiGetClassDevsA getClassDevs = nullptr;
    win::PFN_SetupDiGetDeviceInterfaceDetailA getDeviceInterfaceDetail = nullptr;
};
SetupApiEntryPoints g_setupApi;

template <class Fn>
Fn Resolve(win::HMODULE module, const char* name) {
    return reinterpret_cast<Fn>(win::GetProcAddress(module, name));
}

}  // namespace

int CFWUploadCtrl::LoadSetupApi() {
    if (m_hSetupApi != nullptr) {
        return 1;
    }
    m_hSetupApi = win::LoadLibraryA(win::kSetupApiLibrary);
    if (m_hSetupApi == nullptr) {
        return 0;
    }
    g_setupApi.enumDeviceInterfaces =
        Resolve<win::PFN_SetupDiEnumDeviceInterfaces>(m_hSetupApi, "SetupDiEnumDeviceInterfaces");
    g_setupApi.destroyDeviceInfoList =
        Resolve<win::PFN_SetupDiDestroyDeviceInfoList>(m_hSetupApi, "SetupDiDestroyDeviceInfoList");
    g_setupApi.getClassDevs =
        Resolve<win::PFN_SetupDiGetClassDevsA>(m_hSetupApi, "SetupDiGetClassDevsA");
    g_setupApi.getDeviceInterfaceDetail = Resolve<win::PFN_SetupDiGetDeviceInterfaceDetailA>(
        m_hSetupApi, "SetupDiGetDeviceInterfaceDetailA");
    const bool all = g_setupApi.enumDeviceInterfaces != nullptr &&
                     g_setupApi.destroyDeviceInfoList != nullptr &&
                     g_setupApi.getClassDevs != nullptr &&
                     g_setupApi.getDeviceInterfaceDetail != nullptr;
    // With one missing the library stays held; the next USB upload releases it first.
    return all ? 1 : 0;
}

int CFWUploadCtrl::FreeSetupApi() {
    if (m_hSetupApi != nullptr) {
        win::FreeLibrary(m_hSetupApi);
        m_hSetupApi = nullptr;
    }
    return 1;
}

int CFWUploadCtrl::OpenUsb(win::HANDLE* phDevice) {
    DevicePathBuffer devicePath{};
    if (FindUsbPrinter(&win::GUID_DEVINTERFACE_USBPRINT, devicePath) == 0) {
        return kUploadOpenFailed;
    }
    std::strcat(devicePath.data(), kUsbOpenSuffix);  // fits: the search kept paths short enough

    if (*phDevice != win::INVALID_HANDLE_VALUE && *phDevice != nullptr) {
        win::CloseHandle(*phDevice);
        *phDevice = win::INVALID_HANDLE_VALUE;
    }
    win::HANDLE hDevice = win::CreateFileA(devicePath.data(), win::GENERIC_READ | win::GENERIC_WRITE,
                                           0, nullptr, win::OPEN_EXISTING,
                                           win::FILE_FLAG_OVERLAPPED, nullptr);
    *phDevice = hDevice;
    if (hDevice == win::INVALID_HANDLE_VALUE) {
        *phDevice = win::INVALID_HANDLE_VALUE;
        return kUploadOpenFailed;
    }
    win::PurgeComm(hDevice, kPurgeAll);
    win::SetupComm(hDevice, 1024, 0);
    PrepareOverlappedRecords();
    win::COMMTIMEOUTS timeouts{};
    win::GetCommTimeouts(hDevice, &timeouts);
    timeouts.ReadIntervalTimeout = 10;
    timeouts.ReadTotalTimeoutMultiplier = 0;
    timeouts.ReadTotalTimeoutConstant = 100;
    timeouts.WriteTotalTimeoutMultiplier = 0;
    timeouts.WriteTotalTimeoutConstant = 100000;
    win::SetCommTimeouts(hDevice, &timeouts);
    return kUploadOk;
}

int CFWUploadCtrl::FindUsbPrinter(const win::GUID* pInterfaceClass, DevicePathBuffer& devicePath) {
    win::HANDLE hDevice = EnumUsbPrinters(pInterfaceClass, devicePath);
    if (hDevice == win::INVALID_HANDLE_VALUE) {
        return 0;
    }
    // The search only proves that the device opens; the upload opens it again.
    win::CloseHandle(hDevice);
    return 1;
}

win::HANDLE CFWUploadCtrl::EnumUsbPrinters(const win::GUID* pInterfaceClass,
                                           DevicePathBuffer& devicePath) {
    win::HDEVINFO hDeviceInfoSet = g_setupApi.getClassDevs(
        pInterfaceClass, nullptr, nullptr, win::DIGCF_PRESENT | win::DIGCF_DEVICEINTERFACE);
    if (hDeviceInfoSet == win::INVALID_HANDLE_VALUE) {
        return win::INVALID_HANDLE_VALUE;  // no set, so no index can be tried
    }
    win::SP_DEVICE_INTERFACE_DATA interfaceData{};
    interfaceData.cbSize = sizeof(win::SP_DEVICE_INTERFACE_DATA);
    for (win::DWORD index = 0;; ++index) {
        if (g_setupApi.enumDeviceInterfaces(hDeviceInfoSet, nullptr, pInterfaceClass, index,
                                            &interfaceData)) {
            win::HANDLE hDevice = OpenUsbInterface(hDeviceInfoSet, &interfaceData, devicePath);
            if (hDevice != win::INVALID_HANDLE_VALUE) {
                g_setupApi.destroyDeviceInfoList(hDeviceInfoSet);
                return hDevice;
            }
        } else if (win::GetLastError() == win::ERROR_NO_MORE_ITEMS) {
            g_setupApi.destroyDeviceInfoList(hDeviceInfoSet);
            return win::INVALID_HANDLE_VALUE;
        }
    }
}

win::HANDLE CFWUploadCtrl::OpenUsbInterface(win::HDEVINFO hDeviceInfoSet,
                                            win::SP_DEVICE_INTERFACE_DATA* pInterfaceData,
                                            DevicePathBuffer& devicePath) {
    // The size of the detail record first.
    win::DWORD requiredSize = 0;
    g_setupApi.getDeviceInterfaceDetail(hDeviceInfoSet, pInterfaceData, nullptr, 0, &requiredSize,
                                        nullptr);
    if (requiredSize <= sizeof(win::SP_DEVICE_INTERFACE_DETAIL_DATA_A)) {
        return win::INVALID_HANDLE_VALUE;  // no usable size: this interface cannot be used
    }
    std::unique_ptr<unsigned char[]> storage(new (std::nothrow) unsigned char[requiredSize]);
    if (!storage) {
        return win::INVALID_HANDLE_VALUE;
    }
    std::memset(storage.get(), 0, requiredSize);
    auto* detail = reinterpret_cast<win::SP_DEVICE_INTERFACE_DETAIL_DATA_A*>(storage.get());
    detail->cbSize = sizeof(win::SP_DEVICE_INTERFACE_DETAIL_DATA_A);
    if (!g_setupApi.getDeviceInterfaceDetail(hDeviceInfoSet, pInterfaceData, detail, requiredSize,
                                             nullptr, nullptr)) {
        return win::INVALID_HANDLE_VALUE;
    }

    // The path lies behind the record's size field, within the record.
    const char* path = reinterpret_cast<const char*>(storage.get()) + sizeof(win::DWORD);
    const std::size_t pathLength = strnlen(path, requiredSize - sizeof(win::DWORD));
    if (pathLength >= requiredSize - sizeof(win::DWORD) || pathLength > kMaxUsbPathLength) {
        // Unterminated, or too long for the buffer together with the open
        // suffix: passed over rather than cut or overflowed.
        return win::INVALID_HANDLE_VALUE;
    }
    std::memcpy(devicePath.data(), path, pathLength + 1);

    // Current systems accept only the printers of our vendor and product;
    // the old platforms took the first printer that opens.
    if (GetPortMode() == 0 &&
        !protocol::IsFamilyUsbPath(std::string_view(devicePath.data(), pathLength))) {
        return win::INVALID_HANDLE_VALUE;
    }
    // "USB:SERIAL" takes only the printer with that serial number.
    if (!m_strUsbSerial.empty() &&
        !protocol::SameUsbSerial(protocol::UsbPathSerial(std::string_view(devicePath.data(), pathLength)),
                                 m_strUsbSerial)) {
        return win::INVALID_HANDLE_VALUE;
    }
    return win::CreateFileA(devicePath.data(), win::GENERIC_READ | win::GENERIC_WRITE, 0, nullptr,
                            win::OPEN_EXISTING, 0, nullptr);
}

}  // namespace kivo
