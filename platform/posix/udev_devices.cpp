/*
 * Lists a subsystem's present devices through libudev and reads text values off them.
 * ScanSubsystem fills a vector of owning pointers, whose raw devices Attribute and Property then
 * take; both return copies, so a result outlives its device.
 */
#include "platform/posix/udev_devices.h"

#include <cctype>
#include <cerrno>
#include <string_view>

namespace win::posix {

int ScanSubsystem(udev* context, const char* subsystem, const std::vector<const char*>& sysnames,
                  std::vector<UdevDevicePtr>& devices) {
    devices.clear();
    UdevEnumeratePtr enumerate(udev_enumerate_new(context));
    if (!enumerate) {
        return ENOMEM;
    }
    // r carries the first negative result past the remaining steps to the single check below. With
    // sysnames empty no name filter is added, and the whole subsystem is listed.
    int r = udev_enumerate_add_match_subsystem(enumerate.get(), subsystem);
    // Several name matches are alternatives: a device matching any is listed.
    for (const char* name : sysnames) {
        if (r >= 0) {
            r = udev_enumerate_add_match_sysname(enumerate.get(), name);
        }
    }
    if (r >= 0) {
        r = udev_enumerate_scan_devices(enumerate.get());
    }
    // libudev reports failure as a negated errno, so -EINVAL leaves here as EINVAL.
    if (r < 0) {
        return -r;
    }
    udev_list_entry* entry = nullptr;
    udev_list_entry_foreach(entry, udev_enumerate_get_list_entry(enumerate.get())) {
        // This string belongs to the enumeration, which must stay alive throughout the loop.
        const char* syspath = udev_list_entry_get_name(entry);
        if (syspath == nullptr) {
            continue;
        }
        if (UdevDevicePtr device{udev_device_new_from_syspath(context, syspath)}) {
            devices.push_back(std::move(device));
        }
    }
    return 0;
}

std::optional<std::string> Attribute(udev_device* device, const char* name) {
    const char* value = udev_device_get_sysattr_value(device, name);
    if (value == nullptr) {
        return std::nullopt;
    }
    std::string_view text(value);
    // The cast matters: isspace is undefined for negative char values. " 12\n" becomes "12"; a
    // value of white space alone becomes an empty string, not nullopt.
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front())) != 0) {
        text.remove_prefix(1);
    }
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back())) != 0) {
        text.remove_suffix(1);
    }
    return std::string(text);
}

std::optional<std::string> Property(udev_device* device, const char* name) {
    const char* value = udev_device_get_property_value(device, name);
    if (value == nullptr || *value == '\0') {
        return std::nullopt;
    }
    return std::string(value);
}

}  // namespace win::posix
