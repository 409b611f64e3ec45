// How the window puts the settings to use on this system, and where it says
// they are looked for.
#pragma once

#include "settings/settings.h"

namespace kivo {

// The places the settings file is looked for, in order, for the operator.
const char* SettingsPlacesText();

// Hands the settings to what reads them as values: on Linux, the port
// devices of [ports] to the POSIX backend. On Windows the ports are the
// system's own, and there is nothing to hand.
void ApplyPortSettings(const Settings& settings);

}  // namespace kivo
