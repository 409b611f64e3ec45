#include "tools/kivo-cli/ports_json.h"

#include <cstdint>

#include "tools/kivo-cli/json_writer.h"

namespace kivo::cli {
namespace {

void OptionalText(JsonWriter& json, const char* name, const std::string& text) {
    json.Key(name);
    if (text.empty()) {
        json.Null();
    } else {
        json.String(text);
    }
}

// status always; reason and remedy where there are any.
void AccessMembers(JsonWriter& json, const DeviceAccess& access) {
    json.Member("status", access.status);
    if (!access.reason.empty()) json.Member("reason", access.reason);
    if (!access.remedy.empty()) json.Member("remedy", access.remedy);
}

void Devices(JsonWriter& json, const char* name, const std::vector<PluggedDevice>& devices) {
    json.Key(name).BeginArray();
    for (const PluggedDevice& d : devices) {
        json.BeginObject();
        json.Member("path", d.path);
        json.Member("kind", d.kind);
        OptionalText(json, "maker", d.maker);
        OptionalText(json, "model", d.model);
        OptionalText(json, "serial", d.serial);
        json.Key("ports").BeginArray();
        for (const std::string& port : d.ports) json.String(port);
        json.EndArray();
        AccessMembers(json, d.access);
        if (d.kind == "usb-printer") {
            OptionalText(json, "interface_path", d.interface_path);
            json.Member("accepted", d.accepted);
        }
        json.EndObject();
    }
    json.EndArray();
}

}  // namespace

std::string PortsJson(const PortInventory& inventory) {
    JsonWriter json;
    json.BeginObject();
    json.Key("ports").BeginArray();
    for (const NamedPort& port : inventory.named) {
        json.BeginObject().Member("name", port.name).Member("device", port.device);
        AccessMembers(json, port.access);
        json.EndObject();
        if (port.name == "LPT3") {
            json.BeginObject()
                .Member("name", "USB")
                .Member("printers", static_cast<std::int64_t>(inventory.usb_printers))
                .Member("accepted", static_cast<std::int64_t>(inventory.usb_accepted))
                .EndObject();
        }
    }
    json.EndArray();
    Devices(json, "serial", inventory.serial);
    Devices(json, "parallel", inventory.parallel);
    Devices(json, "usb", inventory.usb);
    json.EndObject();
    return json.Text();
}

}  // namespace kivo::cli
