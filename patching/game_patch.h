// The game patch sequence: one patch step from the installed version towards
// the latest, from a local archive or one downloaded from the closest site.
// Runs on the update worker thread, in the game folder.
#pragma once

#include <string>
#include <string_view>

#include "records/window.h"

namespace vx {

// Brings the game one patch forward. True when the game is up to date or one
// patch was applied; false on failure or abort (message 2057 logged).
// `moreAfter` becomes true when the server says another patch follows, or a
// repair patch was applied in place of the real one.
bool PatchUpdateGame(UpdaterWindow& owner, std::string_view installFolder,
                     std::string_view installedVersion, bool online, bool* moreAfter);

// Looks for a patch archive for the installed version in the game folder and,
// unless `findOnly`, checks the disk space and copies it into "temp". True when
// one was found (also when the user cancelled for lack of space: the abort flag
// is then set).
bool FindLocalPatchFile(UpdaterWindow& owner, std::string_view installedVersion,
                        std::string* archiveName, bool findOnly);

// Writes "vxmpatch.ini": the add-on patch files of the folder "patch".
void WritePatchIni();

}  // namespace vx
