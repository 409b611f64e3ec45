#include "tools/kivo-cli/ports_json.h"

#include "tools/kivo-cli/json_writer.h"

namespace kivo::cli {
namespace {

JsonObject& OptionalText(JsonObject& object, const char* key, const std::string& text) {
    return text.empty() ? object.AddNull(key) : object.Add(key, text);
}

// status always; reason and remedy where there are any.
void AddAccess(JsonObject& object, const DeviceAccess& access) {
    object.Add("status", access.status);
    if (!access.reason.empty()) object.Add("reason", access.reason);
    if (!access.remedy.empty()) object.Add("remedy", access.remedy);
}

std::string Devices(const std::vector<PluggedDevice>& devices, bool device_manager_names) {
    JsonArray array;
    for (const PluggedDevice& d : devices) {
        JsonObject object;
        object.Add("path", d.path).Add("kind", d.kind);
        OptionalText(object, "maker", d.maker);
        OptionalText(object, "model", d.model);
        OptionalText(object, "serial", d.serial);
        JsonArray ports;
        for (const std::string& port : d.ports) ports.AddRaw(JsonString(port));
        object.AddRaw("ports", ports.Text());
        AddAccess(object, d.access);
        if (device_manager_names) {
            OptionalText(object, "friendly_name", d.friendly_name);
            OptionalText(object, "instance_id", d.instance_id);
        }
        if (d.kind == "usb-printer") {
            OptionalText(object, "interface_path", d.interface_path);
            object.Add("accepted", d.accepted);
        }
        array.Add(object);
    }
    return array.Text();
}

}  // namespace

std::string PortsJson(const PortInventory& inventory) {
    JsonArray ports;
    for (const NamedPort& port : inventory.named) {
        JsonObject object;
        object.Add("name", port.name).Add("device", port.device);
        AddAccess(object, port.access);
        ports.Add(object);
        if (port.name == "LPT3") {
            ports.Add(JsonObject()
                          .Add("name", "USB")
                          .Add("printers", inventory.usb_printers)
                          .Add("accepted", inventory.usb_accepted));
        }
    }
    JsonObject document;
    document.AddRaw("ports", ports.Text())
        .AddRaw("serial", Devices(inventory.serial, inventory.device_manager_names))
        .AddRaw("parallel", Devices(inventory.parallel, inventory.device_manager_names))
        .AddRaw("usb", Devices(inventory.usb, inventory.device_manager_names));
    return document.Text() + "\n";
}

}  // namespace kivo::cli
