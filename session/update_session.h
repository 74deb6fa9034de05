// The update session: the Update button's handler and the worker thread that
// runs one session from the connectivity decision to "Done".
//
// OnUpdateClicked runs on the user-interface thread and starts the worker;
// the worker reports through the log and the window, and publishes how it
// ended in the session status below, which the front ends wait on.
#pragma once

#include <cstdint>
#include <string>

#include "records/window.h"

namespace vx {

// Starts a session: clears the abort flag, sets the controls to Running,
// creates "temp" (without it no session starts, and the controls go back to
// Idle) and "utils\vxupdateskins", gives up the instance mutexes (not in
// internal mode) and starts the worker at high priority. True when the worker
// was started. `window` must outlive the worker.
bool OnUpdateClicked(UpdaterWindow& window);

// The worker's body: one whole session. 1 after a complete session, 0 after
// an early end. Does not return when the updater or the game replaces the
// process.
int UpdateSessionThread(UpdaterWindow& window);

// "Time taken to patch game H:MM:SS" in the current language.
std::string TimeTakenText(uint64_t elapsedMillis);

enum class SessionResult {
  kNone,          // no session has ended yet
  kComplete,      // every step ran ("Done")
  kAborted,       // ended early with the abort flag set (Cancel, a close request)
  kNotConnected,  // no patch server could be reached, or not on-line and the
                  // self-update could not run
  kStepFailed,    // a step failed: "temp", the self-update or a game patch step
  kGameRunning,   // internal mode: the game or its toolset kept its mutex
};

struct SessionStatus {
  bool running = false;  // a worker thread is alive (it may be starting the game)
  int ended = 0;         // sessions that have ended so far
  SessionResult result = SessionResult::kNone;  // how the last one ended
};

SessionStatus CurrentSessionStatus();
// Waits until the status differs from `seen` in `running` or `ended`, or the
// timeout passes; returns the status then. Any thread.
SessionStatus WaitForSessionStatus(const SessionStatus& seen, uint32_t timeoutMillis);
// Back to the state at process start (tests; no worker may be running).
void ResetSessionStatus();

}  // namespace vx
