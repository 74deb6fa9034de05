// The state of the Update and Cancel/Close buttons.
#pragma once

#include "records/window.h"

namespace vx {

enum class SessionControlsState { kIdle, kRunning, kFinished };

// Enables the Update button (focused) in Idle, sets the Cancel/Close caption
// and CloseAllowed.
void SetSessionControls(UpdaterWindow& window, SessionControlsState state);
// The state last set (Idle before any call).
SessionControlsState CurrentSessionControls();
// Back to the state at process start (tests).
void ResetSessionControls();

}  // namespace vx
