// The updater with its skinned window.
#pragma once

namespace vx::ui {

// Runs the updater in the Qt window, then ends the process with its exit code
// (platform::System::ExitProcessNow): it does not return.
int RunQtUpdater(int argc, char** argv);

}  // namespace vx::ui
