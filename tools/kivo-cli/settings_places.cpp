#include "settings/first_run.h"
#include "tools/kivo-cli/settings_use.h"

namespace kivo::cli {

std::string SettingsPlaces() { return SettingsHelpText(); }

}  // namespace kivo::cli
