#include "settings/first_run.h"
#include "tools/kivo-cli/settings_use.h"

namespace kivo::cli {

std::string SettingsPlaces() {
    const Environment env = ProcessEnvironment();
    return "Settings, looked for in order: " + SettingsPlacesText(env) + "; to make them, " +
           ExampleSettingsText(env) + ".";
}

}  // namespace kivo::cli
