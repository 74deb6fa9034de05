/*
 * Maps one state to both buttons and to g_session.CloseAllowed, which OnCloseRequested consults,
 * so that they change together.
 */
#include "session/session_controls.h"

#include <atomic>

#include "records/message_text.h"
#include "records/session_flags.h"

namespace vx {
namespace {
std::atomic<SessionControlsState> g_state{SessionControlsState::kIdle};
}  // namespace

void SetSessionControls(UpdaterWindow& window, SessionControlsState state) {
  // Idle and Finished share a caption and both allow closing; they differ in the Update button,
  // which Finished leaves disabled.
  const bool idle = state == SessionControlsState::kIdle;
  window.SetUpdateButton(idle, idle);
  window.SetCancelCaption(GetButtonCaption(state == SessionControlsState::kRunning ? 2002 : 2004));
  g_session.CloseAllowed = state != SessionControlsState::kRunning;
  g_state = state;
}

SessionControlsState CurrentSessionControls() { return g_state; }

void ResetSessionControls() { g_state = SessionControlsState::kIdle; }

}  // namespace vx
