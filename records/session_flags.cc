/*
 * Holds the one process-wide flag record and puts it back field by field, since its atomic members
 * rule out assigning a fresh SessionFlags; resetting the mutex pointers destroys the handles they
 * own.
 */
#include "records/session_flags.h"

namespace vx {

SessionFlags g_session;

void ResetSessionFlags() {
  g_session.RestartResult = 0;
  g_session.ContinuesRestart = false;
  g_session.LaunchOnClose = false;
  g_session.AutoMode = false;
  g_session.InternalMode = false;
  g_session.InternalLaunchKind = LaunchKind::kNone;
  g_session.GameMutex.reset();
  g_session.ToolsetMutex.reset();
  g_session.GameMutexExisted = false;
  g_session.ToolsetMutexExisted = false;
  g_session.AbortRequested = false;
  g_session.CloseAllowed = false;
  g_session.DebugMode = false;
  g_session.SaveDownloadedPatchFiles = false;
}

}  // namespace vx
