// Builds a DeviceAccess; shared by the port status files of each system.
#pragma once

#include <string>
#include <utility>

#include "core/port_status.h"

namespace kivo {

inline DeviceAccess Access(std::string status, std::string reason = {}, std::string remedy = {}) {
    return DeviceAccess{std::move(status), std::move(reason), std::move(remedy)};
}

}  // namespace kivo
