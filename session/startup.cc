#include "session/startup.h"

#include "diagnostics/language.h"
#include "diagnostics/log.h"
#include "metadata/versions.h"
#include "patching/checksums.h"
#include "platform/files.h"
#include "platform/text.h"
#include "records/installation_context.h"
#include "records/registry_layer.h"
#include "records/session_flags.h"
#include "session/install_folder.h"
#include "session/launch.h"
#include "session/pending_restart.h"
#include "session/session_controls.h"
#include "session/update_session.h"

namespace vx {
namespace {

using platform::Files;

// Changes the stored application path only when it names "vxm2main.exe". A missing value or
// another program is left alone, so running this at each start does no further work once the path
// is changed.
void PointAppPathAtClient() {
  std::string path;
  if (!ReadRegistryText(kAppPathKey, "", &path)) return;
  if (path.find("vxm2main.exe") == std::string::npos) return;
  WriteRegistryText(kAppPathKey, "", ReplaceAll(path, "vxm2main.exe", "vxm2client.exe"));
}

// Finds out whether the settings key can be written by storing a throw-away value and deleting it
// again. A failure lowers HasWriteAccess, which FindInstallFolder reads next; nothing in this
// sequence raises it again.
void TestRegistryWrite(UpdaterWindow& window) {
  const std::string& key = g_install.UpdaterSettingsKey;
  if (!WriteRegistryText(key, ".temp", "temp")) {
    WriteLogId(2127, "", false, kRed);
    SetSessionControls(window, SessionControlsState::kFinished);
    g_install.HasWriteAccess = false;
  } else {
    DeleteRegistryValue(key, ".temp");
  }
}

void FindInstallFolder(UpdaterWindow& window) {
  std::string folder;
  // Three sources are tried in order: ResolveInstallFolder, the "Location" value, and the
  // updater's own folder. The own folder is written back as "Location" only if it has the game's
  // files and writing is allowed. A server installation stops after the first source.
  if (!ResolveInstallFolder(&folder, g_install.HasWriteAccess, false) && !g_install.ServerInstall) {
    const std::string& key = g_install.GameRegistryKey;
    if (!ReadRegistryText(key, "Location", &folder)) {
      WriteLog(key + "\\Location" + GetBaseMessageText(2109), "", false, kRed);
      GetOwnFolder(&folder);
      if (HasGameFiles(folder) && g_install.HasWriteAccess) {
        WriteLogId(2118, "", false, kWhite);
        WriteRegistryText(key, "Location", folder);
      } else {
        WriteLogId(2119, "", false, kRed);
        SetSessionControls(window, SessionControlsState::kFinished);
        // The flag outlasts this function: RunStartupSequence sees it and does not set the
        // controls back to Idle, so they stay Finished.
        g_session.AbortRequested = true;
      }
    }
  }
  // The trailing backslash lets later code append a file name directly, as TestFolderWrite does
  // with "tempupdate".
  g_install.InstallFolder = WithTrailingBackslash(folder);
}

void TestFolderWrite(UpdaterWindow& window) {
  std::string path = g_install.InstallFolder + "tempupdate";
  Files().SetAttributesNormal(path);
  platform::FileErrorCause cause = platform::FileErrorCause::kNone;
  auto file = Files().Open(path, platform::OpenMode::kWriteTruncate, &cause);
  if (!file) {
    WriteLogId(2128, "", false, kRed);
    WriteLog(ShownPath(path), "", false, kRed);
    ReportFileError(cause);
    SetSessionControls(window, SessionControlsState::kFinished);
    g_install.HasWriteAccess = false;
    return;
  }
  file.reset();
  Files().DeleteFile(path);
}

void ReadLanguage(UpdaterWindow& window) {
  // -1 stands for an unknown language and remains if no source below gives a number.
  g_install.LanguageId = -1;
  int number = -1;
  if (g_install.ServerInstall) {
    // A server installation takes its language from the talk table alone; without one the start is
    // marked as aborted instead of falling back to the registry.
    if (ReadLanguageFromTalkTable(g_install.InstallFolder, &number)) {
      g_install.LanguageId = number;
    } else {
      SetSessionControls(window, SessionControlsState::kFinished);
      g_session.AbortRequested = true;
    }
    return;
  }
  if (ReadLanguageFromTalkTable(g_install.InstallFolder, &number)) {
    g_install.LanguageId = number;
    uint32_t unsigned_number = static_cast<uint32_t>(number);
    // Numbers from 7 to 127 are used for this run but not stored: 5 is written to the registry, 50
    // is not.
    if (g_install.HasWriteAccess && (unsigned_number <= 6 || unsigned_number >= 128)) {
      WriteRegistryNumber(g_install.GameRegistryKey, "Language", unsigned_number);
    }
    return;
  }
  uint32_t stored = 0;
  if (ReadRegistryNumber(g_install.GameRegistryKey, "Language", &stored)) {
    g_install.LanguageId = static_cast<int>(stored);
  } else {
    WriteLog(g_install.GameRegistryKey + "\\Language" + GetBaseMessageText(2109), "", false, kRed);
  }
}

// Reads a setting; when it is missing and we may write, stores its default.
std::string SettingOrDefault(std::string_view name, std::string_view fallback) {
  std::string value;
  if (ReadRegistryText(g_install.UpdaterSettingsKey, name, &value)) return value;
  if (g_install.HasWriteAccess && !fallback.empty()) {
    WriteRegistryText(g_install.UpdaterSettingsKey, name, fallback);
  }
  // The default just stored is not returned, so the caller gets an empty string the first time and
  // the stored text from the next start on.
  return {};
}

}  // namespace

StartupResult RunStartupSequence(UpdaterWindow& window) {
  StartupResult result;
  SetLogFolderLookup(&FindLogFolder);
  g_LinksNeedRefresh = true;
  g_session.DebugMode = false;
  if (g_session.RestartResult != 0) {
    WriteLogId(g_session.RestartResult, "", false, g_session.RestartResult == 2071 ? kGreen : kRed);
  }
  g_install.BetaClient = IsBetaClientFolder();
  SelectGameRegistryKey(g_install.BetaClient);
  if (g_install.BetaClient) PointAppPathAtClient();
  g_install.ServerInstall = IsServerInstallFolder();
  // A folder without a game is no installation to change: nothing is written
  // there (nor to the game's registry key), and updating stays off.
  g_install.InstallationFound = HoldsInstallation();
  if (!g_install.InstallationFound) {
    g_install.HasWriteAccess = false;
    // A client folder says so when its folder is resolved below.
    if (g_install.ServerInstall) {
      WriteLogId(2119, "", false, kRed);
      SetSessionControls(window, SessionControlsState::kFinished);
      g_session.AbortRequested = true;
    }
  }

  // Every POSIX system behaves as the NT family here: the write tests run.
  g_install.NtKernel = true;
  WriteLog("User is running NT Kernel", "", true, kWhite);
  if (g_install.InstallationFound) TestRegistryWrite(window);

  FindInstallFolder(window);
  if (g_install.InstallationFound) TestFolderWrite(window);

  g_install.GameVersion.clear();
  GetGameVersion(&g_install.GameVersion);
  ReadLanguage(window);

  std::string debug;
  if (ReadRegistryText(g_install.UpdaterSettingsKey, "Debug", &debug) &&
      (debug == "1" || debug == "2")) {
    g_session.DebugMode = true;
  }

  if (!CheckPackagedBuilds()) {
    WriteLogId(2159, "", false, kRed);
    result.packaged_build = true;
  }
  MarkUnpackedBuild();

  GetLanguageName(g_install.LanguageId, &g_install.LanguageName);
  SelectLanguage(g_install.LanguageId);

  std::string own_version;
  GetShortFileVersion("vxupdate.exe", &own_version);
  window.SetVersionLine("VXUpdate " + GetMessageText(2080) + ": " + own_version);

  if (g_session.GameMutexExisted || g_session.ToolsetMutexExisted) {
    window.ShowMessageBox(GetBaseMessageText(2137), GetBaseMessageText(2138),
                          MessageBoxButtons::kOk, MessageBoxIcon::kNone);
    // The window ends once its set-up is over.
    CloseWindowNow(window);
    result.close_reason = StartupClose::kInstanceRunning;
  }

  std::string summary =
      GetMessageText(2069) + " " + g_install.GameVersion + " " + g_install.LanguageName;
  window.SetTitle("VXUpdate - " + summary);
  window.SetStatusLine(summary + "\r\n");
  WriteLog(summary + "\r\n", "", false, kWhite);

  window.SetUpdateCaption(GetButtonCaption(2003));
  if (!g_session.AbortRequested) SetSessionControls(window, SessionControlsState::kIdle);

  SettingOrDefault("Ping Timeout", "1000");
  std::string second_debug = SettingOrDefault("Debug", "0");
  if (second_debug == "1") {
    g_session.DebugMode = true;
    g_install.LanguageOffset = 0;
  } else if (second_debug == "2") {
    g_session.DebugMode = true;
  }
  SettingOrDefault("Internet Connect", "0");

  window.RestoreWindowPlacement();
  if (g_session.RestartResult != 2071) window.ChooseStartupBackground();
  const bool closed_before = WindowClosed();
  // The clean-up deletes entries named RT* of the working folder: only in a game.
  if (g_install.InstallationFound) CheckPendingRestart(window);
  if (!closed_before && WindowClosed()) result.close_reason = StartupClose::kPendingRestart;

  if (!g_install.HasWriteAccess || result.packaged_build) {
    SetSessionControls(window, SessionControlsState::kFinished);
  }
  std::string save;
  g_session.SaveDownloadedPatchFiles =
      ReadRegistryText(g_install.UpdaterSettingsKey, "Save Downloaded Patch Files", &save) &&
      save == "1";

  // A window that is closing starts no session: the process would end under it.
  if ((g_session.RestartResult == 2071 || g_session.AutoMode) && g_install.HasWriteAccess &&
      !WindowClosed()) {
    bool packaged = !CheckPackagedBuilds();
    MarkUnpackedBuild();
    if (!packaged) {
      result.session_started = OnUpdateClicked(window);
    } else {
      WriteLogId(2159, "", false, kRed);
    }
  }
  window.RefreshDynamicLinks();
  result.close_requested = WindowClosed();
  return result;
}

}  // namespace vx
