// The updater with its skinned window.
#pragma once

namespace vx::ui {

// Runs the updater in the Qt window; returns the exit code.
int RunQtUpdater(int argc, char** argv);

}  // namespace vx::ui
