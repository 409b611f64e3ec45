#include "tools/kivo-cli/settings_use.h"

namespace kivo::cli {

void ApplySettings(const Settings& /*settings*/) {}

}  // namespace kivo::cli
