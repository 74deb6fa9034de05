// One run of the console updater's window: the start-up, the sessions that the
// mode, the options or the person ask for, and the close.
//
// Run is called on the main thread, which is the window's user-interface
// thread: close requests (RequestClose, from any thread) are carried out
// there, between its waits for the worker.
#pragma once

#include <mutex>

#include "session/update_session.h"
#include "ui/console/console_input.h"
#include "ui/console/console_options.h"
#include "ui/console/console_window.h"

namespace vx::ui {

class ConsoleRun {
 public:
  // `input` is interrupted by close requests; may be null.
  ConsoleRun(ConsoleWindow& window, const ConsoleOptions& options, LineSource* input);

  // Ctrl+C or SIGTERM: one close request. Any thread.
  void RequestClose();

  // Runs the window until it closes; returns the exit code. The worker may
  // still be running when a second close request ended the window.
  int Run();

 private:
  void ShowInstallation();
  int NoSessionCode();
  void HandleCloseRequests();
  bool WaitForSession(SessionResult* result);
  int Close(int code);

  ConsoleWindow& window_;
  const ConsoleOptions& options_;
  LineSource* input_;
  std::mutex mu_;
  int pending_closes_ = 0;
  int close_requests_ = 0;
  int ended_seen_ = 0;
  bool end_shown_ = false;
};

// The exit code a session's end gives.
int ExitCodeFor(SessionResult result);

}  // namespace vx::ui
