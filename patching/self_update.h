// The updater's self-update: the stub program, the updater itself, the patch
// engine library and the configuration file, brought up to date from the
// patch web server. Runs on the update worker thread, in the game folder.
#pragma once

#include <string_view>

#include "records/window.h"

namespace vx {

// True when the updater's parts are current or were updated without a
// restart; false on failure or abort (message 2057 logged). Does not return
// when a new updater arrived: the stub then replaces this process.
// `installFolder` ends with a backslash; `owner` shows the restart notice.
bool PatchUpdateAutopatcher(UpdaterWindow& owner, std::string_view installFolder);

}  // namespace vx
