// The check for a restart that an earlier patch still waits for.
#pragma once

#include <string_view>

#include "records/window.h"

namespace vx {

// An entry the patch engine leaves behind until the computer restarts: its
// name begins with "RT" (this case), has no ".", and its first digit stands
// at position 3 or later.
bool CountsAsPendingRestartEntry(std::string_view name);

// Start-up: counts the start in "RebootMessageCount" (0, 1, 2, then 0 again).
// On the third counted start the leftovers are deleted silently; otherwise,
// when there are any, message 2135 is shown and the window is closed.
void CheckPendingRestart(UpdaterWindow& window);

}  // namespace vx
