// The updater as a console program.
#pragma once

namespace vx::ui {

// Runs the updater with the console front end; returns the exit code.
int RunConsoleUpdater(int argc, char** argv);

}  // namespace vx::ui
