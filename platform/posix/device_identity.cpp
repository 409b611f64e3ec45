#include "platform/posix/device_identity.h"

#include <libudev.h>

#include <optional>

#include "platform/posix/udev_devices.h"

namespace win::posix {
namespace {

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Spaces made one and none at either end: names padded to a fixed width in
// the device's descriptors ("FTDI    ") read as people write them.
std::string Tidy(std::string_view text) {
    std::string out;
    bool space = false;
    for (char c : text) {
        if (c == ' ' || c == '\t') {
            space = !out.empty();
            continue;
        }
        if (space) {
            out += ' ';
            space = false;
        }
        out += c;
    }
    return out;
}

// The first of the device's names that says something: the hardware
// database's, then the encoded one (the device's own words, spaces kept),
// then the plain one (spaces turned to '_').
std::string NameFrom(udev_device* device, const char* database_key, const char* encoded_key,
                     const char* plain_key) {
    if (std::optional<std::string> v = Property(device, database_key)) {
        if (std::string text = Tidy(*v); !text.empty()) return text;
    }
    if (std::optional<std::string> v = Property(device, encoded_key)) {
        if (std::string text = TextFromUdevEncoded(*v); !text.empty()) return text;
    }
    if (std::optional<std::string> v = Property(device, plain_key)) {
        return TextFromUdevName(*v);
    }
    return {};
}

void FillFromProperties(udev_device* device, DeviceIdentity& id) {
    if (id.maker.empty()) {
        id.maker = NameFrom(device, "ID_VENDOR_FROM_DATABASE", "ID_VENDOR_ENC", "ID_VENDOR");
    }
    if (id.model.empty()) {
        id.model = NameFrom(device, "ID_MODEL_FROM_DATABASE", "ID_MODEL_ENC", "ID_MODEL");
    }
    if (id.serial.empty()) {
        if (std::optional<std::string> v = Property(device, "ID_SERIAL_SHORT")) {
            id.serial = TextFromUdevName(*v);
        }
    }
}

void FillFromAttributes(udev_device* usb_device, DeviceIdentity& id) {
    const auto fill = [usb_device](std::string& field, const char* name) {
        if (field.empty()) {
            if (std::optional<std::string> v = Attribute(usb_device, name)) field = Tidy(*v);
        }
    };
    fill(id.maker, "manufacturer");
    fill(id.model, "product");
    fill(id.serial, "serial");
}

}  // namespace

std::string TextFromUdevName(std::string_view name) {
    std::string text(name);
    for (char& c : text) {
        if (c == '_') c = ' ';
    }
    return Tidy(text);
}

std::string TextFromUdevEncoded(std::string_view name) {
    std::string text;
    for (std::size_t i = 0; i < name.size(); ++i) {
        if (name[i] == '\\' && i + 3 < name.size() && name[i + 1] == 'x' &&
            HexDigit(name[i + 2]) >= 0 && HexDigit(name[i + 3]) >= 0) {
            text += static_cast<char>(HexDigit(name[i + 2]) * 16 + HexDigit(name[i + 3]));
            i += 3;
            continue;
        }
        text += name[i];
    }
    return Tidy(text);
}

DeviceIdentity IdentityOf(udev_device* device) {
    DeviceIdentity id;
    FillFromProperties(device, id);
    // Parents belong to the child; they are not unreferenced here.
    if (udev_device* usb = udev_device_get_parent_with_subsystem_devtype(device, "usb", "usb_device")) {
        FillFromProperties(usb, id);
        FillFromAttributes(usb, id);
    }
    return id;
}

}  // namespace win::posix
