// Which installation this is, and where it lives.
#pragma once

#include <string>
#include <string_view>

#include "records/installation_context.h"

namespace vx {

// "vxclient.exe" exists in the working folder and "vxm2.exe" does not.
bool IsBetaClientFolder();
// Neither "vxm2.exe" nor "vxm2toolsetlauncher.exe" exists in the working folder.
bool IsServerInstallFolder();
// The working folder holds an installation to serve: a dedicated server's
// "vxm2server.exe" or "dialog.tlk", or else the game's "data", main
// executable and "dialog.tlk". Logs nothing.
bool HoldsInstallation();
// The folder holds "data", the main executable and "dialog.tlk". A missing main
// executable is logged (red, debug-only).
bool HasGameFiles(std::string_view folder);
// The folder of the updater's executable (no trailing separator); false when
// the executable's path cannot be obtained.
bool GetOwnFolder(std::string* folder);
// The install folder without trailing backslash, keeping the registry value
// "Location" in line. Quiet mode writes nothing to the log.
bool ResolveInstallFolder(std::string* folder, bool allowRepair, bool quiet);
// The log file's folder lookup: ResolveInstallFolder, quiet, repair allowed.
bool FindLogFolder(std::string* folder);

}  // namespace vx
