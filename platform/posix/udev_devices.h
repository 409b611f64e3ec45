// Owners for libudev's objects and the few reads every device list makes:
// which devices of a subsystem are present, their sysfs attributes and udev
// properties.
#pragma once

#include <libudev.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace win::posix {

struct UdevUnref {
    void operator()(udev* p) const { udev_unref(p); }
};
struct UdevEnumerateUnref {
    void operator()(udev_enumerate* p) const { udev_enumerate_unref(p); }
};
struct UdevDeviceUnref {
    void operator()(udev_device* p) const { udev_device_unref(p); }
};
using UdevPtr = std::unique_ptr<udev, UdevUnref>;
using UdevEnumeratePtr = std::unique_ptr<udev_enumerate, UdevEnumerateUnref>;
using UdevDevicePtr = std::unique_ptr<udev_device, UdevDeviceUnref>;

// The devices of one subsystem whose names match one of the shell patterns
// ("ttyUSB*"), as they are now. Returns 0, or the errno that kept the list
// from being made (devices is then empty). A device that went away during the
// scan is simply not in the list.
int ScanSubsystem(udev* context, const char* subsystem, const std::vector<const char*>& sysnames,
                  std::vector<UdevDevicePtr>& devices);

// A sysfs attribute with surrounding white space removed, or nullopt when the
// device does not have it.
std::optional<std::string> Attribute(udev_device* device, const char* name);

// A udev property, or nullopt when it is absent or empty.
std::optional<std::string> Property(udev_device* device, const char* name);

}  // namespace win::posix
