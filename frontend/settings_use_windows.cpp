#include "frontend/settings_use.h"

namespace kivo {

void ApplyPortSettings(const Settings& /*settings*/) {}

}  // namespace kivo
