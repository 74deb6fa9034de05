/*
 * Keeps the process-wide installation record, derives its registry keys, and tells the edition
 * from files relative to the current folder.
 */
#include "records/installation_context.h"

#include "platform/files.h"

namespace vx {

InstallationContext g_install;

// Changes only the two keys; g_install.BetaClient stays as it was.
void SelectGameRegistryKey(bool beta_client) {
  g_install.GameRegistryKey = beta_client ? kBetaClientKey : kGameKey;
  g_install.UpdaterSettingsKey = g_install.GameRegistryKey + "\\VXUpdate";
}

void ResetInstallationContext() { g_install = InstallationContext(); }

namespace {

bool CanOpenForReading(std::string_view path) {
  return platform::Files().Open(path, platform::OpenMode::kRead) != nullptr;
}

}  // namespace

std::string GetEditionTag() {
  // Tested before x1, so a folder with both expansions gives "pcx2".
  if (CanOpenForReading("data\\scripts_x2.zip") || CanOpenForReading("data\\2DA_x2.zip")) {
    return "pcx2";
  }
  if (CanOpenForReading("data\\scripts_x1.zip")) return "pcx1";
  return "pc";
}

std::string WithTrailingBackslash(std::string_view folder) {
  std::string out(folder);
  // Empty text becomes a lone backslash.
  if (out.empty() || (out.back() != '\\' && out.back() != '/')) out.push_back('\\');
  return out;
}

}  // namespace vx
