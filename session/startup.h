// The start-up sequence that runs while the main window is set up.
#pragma once

#include "records/window.h"

namespace vx {

struct StartupResult {
  bool packaged_build = false;   // the packaged first-run build is installed
  bool close_requested = false;  // another instance holds the mutexes: close at once
};

// Fills InstallationContext, reports a restart result, checks write access,
// the language and the known builds, and shows the version summary.
StartupResult RunStartupSequence(UpdaterWindow& window);

}  // namespace vx
