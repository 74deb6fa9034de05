#include "session/install_folder.h"

#include "diagnostics/log.h"
#include "platform/files.h"
#include "records/installation_context.h"
#include "records/message_text.h"
#include "records/registry_layer.h"
#include "records/session_flags.h"

namespace vx {
namespace {

using platform::Files;

bool HasGameFilesLogged(std::string_view folder, bool quiet) {
  std::string base = WithTrailingBackslash(folder);
  bool data = Files().Exists(base + "data");
  bool main = Files().Exists(base + (g_install.BetaClient ? "vxclient.exe" : "vxm2main.exe"));
  bool talk = Files().Exists(base + "dialog.tlk");
  // Only the main executable gets a log line; a missing "data" or "dialog.tlk" shows just in the
  // result.
  if (!main && !quiet) WriteLog("Failed to find main executable", "", true, kRed);
  return data && main && talk;
}

}  // namespace

bool IsBetaClientFolder() { return Files().Exists("vxclient.exe") && !Files().Exists("vxm2.exe"); }

bool IsServerInstallFolder() {
  return !Files().Exists("vxm2.exe") && !Files().Exists("vxm2toolsetlauncher.exe");
}

bool HoldsInstallation() {
  if (g_install.ServerInstall) {
    return Files().Exists("vxm2server.exe") || Files().Exists("dialog.tlk");
  }
  return Files().Exists("data") &&
         Files().Exists(g_install.BetaClient ? "vxclient.exe" : "vxm2main.exe") &&
         Files().Exists("dialog.tlk");
}

bool HasGameFiles(std::string_view folder) { return HasGameFilesLogged(folder, false); }

bool GetOwnFolder(std::string* folder) {
  std::string path;
  if (!Files().GetModuleFileName(&path)) return false;
  // Either slash counts as a separator: "C:\Games\vx.exe" gives "C:\Games". A path without one
  // fails and leaves *folder alone.
  size_t separator = path.find_last_of("\\/");
  if (separator == std::string::npos) return false;
  *folder = path.substr(0, separator);
  return true;
}

bool ResolveInstallFolder(std::string* folder, bool allowRepair, bool quiet) {
  std::string own;
  if (!GetOwnFolder(&own)) return false;
  if (g_install.ServerInstall) {
    *folder = own;
    return true;
  }
  // Quiet mode is what the log file itself uses: it must neither log (not even
  // the missing-executable line) nor stop the session because a log line
  // found no folder to go to.
  if (HasGameFilesLogged(own, quiet) && allowRepair) {
    const std::string& key = g_install.GameRegistryKey;
    if (ReadRegistryText(key, "Location", folder)) {
      if (Files().SamePath(*folder, own)) return true;
      if (!quiet) {
        WriteLog("Running autopatcher from: ", own, true, kRed);
        WriteLog("Registry path: ", *folder, true, kRed);
      }
      if (WriteRegistryText(key, "Location", own)) {
        *folder = own;
        return true;
      }
      if (!quiet) {
        WriteLog("Run path differs from registry path. Couldn't update path info in registry", "",
                 true, kRed);
        g_session.AbortRequested = true;
      }
      return false;
    }
    if (!quiet) {
      WriteLog(key + "\\Location" + GetBaseMessageText(2109), "", false, kRed);
      WriteLogId(2118, "", false, kWhite);
    }
    if (WriteRegistryText(key, "Location", own)) {
      *folder = own;
      return false;
    }
    if (!quiet) {
      WriteLog("Failed to update path info in registry", "", true, kRed);
      g_session.AbortRequested = true;
    }
    return false;
  }
  if (!quiet) {
    WriteLogId(2119, "", false, kRed);
    g_session.AbortRequested = true;
  }
  return false;
}

// Since repair is allowed, looking up the log folder can itself write "Location" to the registry.
bool FindLogFolder(std::string* folder) {
  return ResolveInstallFolder(folder, /*allowRepair=*/true, /*quiet=*/true);
}

}  // namespace vx
