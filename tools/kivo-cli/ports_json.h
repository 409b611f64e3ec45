// kivo-cli ports --json: the same facts as the text, as one JSON document on
// one line, for scripts.
#pragma once

#include <string>

#include "core/port_inventory.h"

namespace kivo::cli {

std::string PortsJson(const PortInventory& inventory);

}  // namespace kivo::cli
