// kivo-cli ports as text for people: the port names with their devices, then
// the serial, parallel and USB printer devices present.
#pragma once

#include <string>

#include "core/port_inventory.h"

namespace kivo::cli {

std::string PortsText(const PortInventory& inventory);

}  // namespace kivo::cli
