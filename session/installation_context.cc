/*
 * Holds the one shared record of the installation and derives both registry keys from the
 * beta-client choice.
 */
#include "session/installation_context.h"

namespace vx {

InstallationContext g_install;

void SelectGameRegistryKey(bool beta_client) {
  g_install.GameRegistryKey = beta_client ? kBetaClientKey : kGameKey;
  g_install.UpdaterSettingsKey = g_install.GameRegistryKey + "\\VXUpdate";
}

void ResetInstallationContext() { g_install = InstallationContext(); }

}  // namespace vx
