// TEMPORARY: stand-ins for the self-update and game patch steps until their
// implementations land; each fails and logs nothing. Delete this file then.
#include "patching/game_patch.h"
#include "patching/self_update.h"

namespace vx {

bool PatchUpdateAutopatcher(UpdaterWindow&, std::string_view) { return false; }

bool PatchUpdateGame(UpdaterWindow&, std::string_view, std::string_view, bool, bool* moreAfter) {
  *moreAfter = false;
  return false;
}

bool FindLocalPatchFile(UpdaterWindow&, std::string_view, std::string*, bool) { return false; }

void WritePatchIni() {}

}  // namespace vx
