// SessionFlags: the process-wide record of how this run was started and of the
// flags that the user-interface thread and the worker thread share.
#pragma once

#include <atomic>
#include <memory>

#include "platform/system.h"

namespace vx {

enum class LaunchKind { kNone, kInternal, kInternalDmc };

struct SessionFlags {
  int RestartResult = 0;  // message id 2071..2074, or 0
  // Started by the stub with a result word: the first session continues the
  // one that restarted through the stub. Taken by that session.
  bool ContinuesRestart = false;
  bool LaunchOnClose = false;
  bool AutoMode = false;
  bool InternalMode = false;
  LaunchKind InternalLaunchKind = LaunchKind::kNone;
  std::unique_ptr<platform::NamedMutex> GameMutex;
  std::unique_ptr<platform::NamedMutex> ToolsetMutex;
  bool GameMutexExisted = false;
  bool ToolsetMutexExisted = false;
  // Written by one thread and read by the other at its next test.
  std::atomic<bool> AbortRequested{false};
  std::atomic<bool> CloseAllowed{false};
  std::atomic<bool> DebugMode{false};
  bool SaveDownloadedPatchFiles = false;
};

extern SessionFlags g_session;

// Back to the state at process start (tests).
void ResetSessionFlags();

}  // namespace vx
