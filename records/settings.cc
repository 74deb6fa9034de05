/*
 * Looks a setting up in the environment, then in the registry, then in the table's fallback; the
 * first non-empty text wins. The numeric form parses whatever text that search returns.
 */
#include "records/settings.h"

#include <cstdlib>

#include "platform/registry.h"
#include "platform/system.h"
#include "records/installation_context.h"

namespace vx {

std::string GetSetting(Setting id) {
  const SettingInfo& info = SettingDescription(id);
  std::string value;
  if (platform::Sys().GetEnv(info.env_name, &value) && !value.empty()) return value;
  if (!info.registry_name.empty() &&
      platform::Reg().ReadText(platform::Hive::kLocalMachine, g_install.UpdaterSettingsKey,
                               info.registry_name, 259, &value) &&
      !value.empty()) {
    return value;
  }
  return std::string(info.fallback);
}

long GetSettingNumber(Setting id, long fallback) {
  std::string text = GetSetting(id);
  if (text.empty()) return fallback;
  char* end = nullptr;
  long value = std::strtol(text.c_str(), &end, 10);
  // The whole text has to be used up: "12" gives 12, while "12x" stops at the x and gives the
  // fallback.
  return (end && *end == '\0') ? value : fallback;
}

}  // namespace vx
