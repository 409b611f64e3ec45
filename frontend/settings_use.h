// How the window puts the settings to use on this system.
#pragma once

#include "settings/settings.h"

namespace kivo {

// Hands the settings to what reads them as values: on Linux, the port
// devices of [ports] to the POSIX backend. On Windows the ports are the
// system's own, and there is nothing to hand.
void ApplyPortSettings(const Settings& settings);

}  // namespace kivo
