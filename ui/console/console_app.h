// The updater as a console program.
#pragma once

namespace vx::ui {

// Runs the updater with the console front end; returns the exit code (see
// ConsoleExitCode in console_options.h). May end the process itself when a
// second close request leaves the worker running, or when the game or the
// updater's stub replaces it.
int RunConsoleUpdater(int argc, char** argv);

}  // namespace vx::ui
