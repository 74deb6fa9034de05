// InstallationContext: which installation this updater serves, filled once by
// the start-up sequence.
#pragma once

#include <string>
#include <string_view>

namespace vx {

inline constexpr char kGameKey[] = "SOFTWARE\\Corvane\\VXM 2\\Vexmoor";
inline constexpr char kBetaClientKey[] = "SOFTWARE\\Corvane\\VXM 2\\BETAClient";
inline constexpr char kAutodialKey[] =
    "Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings";
inline constexpr char kAppPathKey[] =
    "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths\\vxm2.exe";

struct InstallationContext {
  std::string GameRegistryKey = kGameKey;
  std::string UpdaterSettingsKey = std::string(kGameKey) + "\\VXUpdate";
  bool BetaClient = false;
  bool ServerInstall = false;
  bool NtKernel = true;
  bool HasWriteAccess = true;
  // The working folder holds an installation at all (HoldsInstallation); when
  // it does not, nothing is written there.
  bool InstallationFound = true;
  std::string InstallFolder;  // ends with a backslash
  std::string GameVersion;
  int LanguageId = -1;
  std::string LanguageName;
  int LanguageOffset = 0;
};

extern InstallationContext g_install;

// Chooses the game key (and the settings key below it) for a beta client or not.
void SelectGameRegistryKey(bool beta_client);

// Back to the state at process start (tests).
void ResetInstallationContext();

// The edition tag: "pc", "pcx2" or "pcx1" from the expansion files in the game folder.
std::string GetEditionTag();

// Appends a backslash unless the text already ends in a separator.
std::string WithTrailingBackslash(std::string_view folder);

}  // namespace vx
