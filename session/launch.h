// How the updater ends: the game started at the end of an automatic session,
// and the close request of the Cancel/Close button and the window's close box.
#pragma once

#include "records/window.h"

namespace vx {

// The end of a complete automatic session, on the worker thread: writes the
// patch list, then starts the beta client, or "vxloader.exe" and the game, in
// place of the updater after its wait. Returns only when nothing was started
// in place (the reason is in the log).
void LaunchGameAfterSession();

// The Cancel/Close button, Escape and the close box, on the user-interface
// thread. While a session runs the first request only sets the abort flag; a
// request when closing is allowed, or a second one, tidies up (patch list,
// placement, font and links, the launcher with LaunchOnClose) and ends the
// window. The tidy-up runs once: later requests only keep the abort flag set.
void OnCloseRequested(UpdaterWindow& window);
// A close request that ends the window at once, as a second request does.
void CloseWindowNow(UpdaterWindow& window);

// True once a close request has ended the window.
bool WindowClosed();

// Starts "vxm2Launcher.exe" detached; failures are not reported.
void StartGameLauncher();

// Back to the state at process start (tests).
void ResetLaunchState();

}  // namespace vx
