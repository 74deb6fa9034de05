// The start-up sequence that runs while the main window is set up.
#pragma once

#include "records/window.h"

namespace vx {

enum class StartupClose {
  kNone,
  kInstanceRunning,  // the game, its toolset or another updater holds a mutex
  kPendingRestart,   // an earlier patch waits for the computer to restart
};

struct StartupResult {
  bool packaged_build = false;   // the packaged first-run build is installed
  bool close_requested = false;  // the window was closed during start-up
  StartupClose close_reason = StartupClose::kNone;
  bool session_started = false;  // the automatic start began a session
};

// The main window's initialisation, on the user-interface thread: fills
// InstallationContext, reports a restart result, checks write access, the
// language and the known builds, shows the version summary, restores the
// window's placement and background, checks for a pending restart, starts
// the session by itself in auto mode or after a successful self-update, and
// refreshes the link labels. When another instance holds the mutexes, or a
// restart is pending, the window has been closed when it returns.
StartupResult RunStartupSequence(UpdaterWindow& window);

}  // namespace vx
