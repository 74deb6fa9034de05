// Reading the settings of our own (the table is in platform/settings.h).
#pragma once

#include <string>

#include "platform/settings.h"

namespace vx {

// The environment variable, else the registry value, else the default.
std::string GetSetting(Setting id);
// The same as a decimal number; `fallback` when the text is not one.
long GetSettingNumber(Setting id, long fallback);

}  // namespace vx
