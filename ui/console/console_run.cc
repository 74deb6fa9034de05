/*
 * Drives a session from the startup sequence to the exit code, standing in for the person who
 * would press the window's buttons. Run starts the session, or asks first, and WaitForSession then
 * polls its status until it has ended and its worker has stopped. Close requests are only counted
 * in RequestClose, under the mutex; HandleCloseRequests passes them on to the window from the
 * thread that is in Run.
 */
#include "ui/console/console_run.h"

#include <nlohmann/json.hpp>

#include <string>

#include "records/installation_context.h"
#include "records/session_flags.h"
#include "session/launch.h"
#include "session/session_controls.h"
#include "session/startup.h"

namespace vx::ui {
namespace {

// Bounds each wait for a status change, and with it how long a close request can go unnoticed.
constexpr uint32_t kPollMillis = 50;

const char* InstallationKind() {
  if (!g_install.InstallationFound) return "none";
  if (g_install.ServerInstall) return "dedicated server";
  if (g_install.BetaClient) return "beta client";
  return "game client";
}

const char* ResultName(SessionResult result) {
  switch (result) {
    case SessionResult::kNone:
      return "none";
    case SessionResult::kComplete:
      return "complete";
    case SessionResult::kAborted:
      return "aborted";
    case SessionResult::kNotConnected:
      return "not_connected";
    case SessionResult::kStepFailed:
      return "step_failed";
    case SessionResult::kGameRunning:
      return "game_running";
  }
  return "";
}

}  // namespace

// The switch has no default, so a compiler can warn when a new result lacks a code; the last
// return serves values outside the enumeration.
int ExitCodeFor(SessionResult result) {
  switch (result) {
    case SessionResult::kNone:
    case SessionResult::kComplete:
      return kExitComplete;
    case SessionResult::kAborted:
      return kExitAborted;
    case SessionResult::kNotConnected:
      return kExitNotConnected;
    case SessionResult::kStepFailed:
      return kExitStepFailed;
    case SessionResult::kGameRunning:
      return kExitGameRunning;
  }
  return kExitStepFailed;
}

// Takes the number of ended sessions before startup runs, so a session that starts and ends during
// startup still counts as new, while earlier ones do not.
ConsoleRun::ConsoleRun(ConsoleWindow& window, const ConsoleOptions& options, LineSource* input)
    : window_(window),
      options_(options),
      input_(input),
      ended_seen_(CurrentSessionStatus().ended) {}

// The counters are raised before the interrupt, so a question cut short by it finds the request
// already recorded. The total is never reset and later tells NoSessionCode that a close was asked
// for.
void ConsoleRun::RequestClose() {
  {
    std::lock_guard<std::mutex> lock(mu_);
    ++pending_closes_;
    ++close_requests_;
  }
  if (input_) input_->Interrupt();
}

int ConsoleRun::Run() {
  StartupResult startup = RunStartupSequence(window_);
  if (startup.close_reason == StartupClose::kInstanceRunning) return kExitGameRunning;
  if (startup.close_reason == StartupClose::kPendingRestart) return kExitRestartPending;
  ShowInstallation();
  bool started = startup.session_started;
  if (!started && !window_.Ended()) {
    // With auto mode or --update nobody is asked; without either, and with nobody to ask, no
    // session starts.
    const bool asked = g_session.AutoMode || options_.update;
    if (asked || window_.Interactive()) {
      // Only Idle lets a session start (the Update button is disabled otherwise).
      if (CurrentSessionControls() != SessionControlsState::kIdle) return Close(kExitImpossible);
      started = asked || window_.AskYesNo("Update the game now?");
    }
    // A failure to start is published as the end of a session, so the wait
    // below sees it like any other.
    if (started) OnUpdateClicked(window_);
  }
  if (!started) return Close(NoSessionCode());
  for (;;) {
    window_.Emit({{"event", "session_start"}});
    SessionResult result;
    // False means that the window was ended by close requests, so there is nothing left to close.
    if (!WaitForSession(&result)) return kExitAborted;
    const int code = ExitCodeFor(result);
    // After an early end a person at the terminal may press Update again.
    const bool again = result != SessionResult::kComplete && result != SessionResult::kAborted &&
                       window_.Interactive() && !g_session.AutoMode && !options_.update &&
                       CurrentSessionControls() == SessionControlsState::kIdle &&
                       window_.AskYesNo("Try again?");
    if (!again) return Close(code);
    OnUpdateClicked(window_);
  }
}

void ConsoleRun::ShowInstallation() {
  std::string folder = g_install.InstallFolder;
  // "C:\Games\" is shown as "C:\Games".
  if (!folder.empty() && folder.back() == '\\') folder.pop_back();
  const std::string edition = GetEditionTag();
  window_.Emit({{"event", "installation"},
                {"kind", InstallationKind()},
                {"folder", folder},
                {"version", g_install.GameVersion},
                {"language", g_install.LanguageName},
                {"edition", edition}});
  window_.Say("");
  window_.Say(std::string("Installation: ") + InstallationKind());
  window_.Say("Folder:       " + folder);
  window_.Say("Game version: " +
              (g_install.GameVersion.empty() ? "(unknown)" : g_install.GameVersion));
  window_.Say("Language:     " + g_install.LanguageName + " (" +
              std::to_string(g_install.LanguageId) + ")");
  window_.Say("Edition:      " + edition);
}

// The code when no session ran: an earlier close request, a self-update whose
// restart reports a failure, or nothing asked.
int ConsoleRun::NoSessionCode() {
  {
    std::lock_guard<std::mutex> lock(mu_);
    if (close_requests_ > 0) return kExitAborted;
  }
  // Both ends belong to the range: 2072 and 2074 give the failure code, 2071 and 2075 do not.
  if (g_session.RestartResult >= 2072 && g_session.RestartResult <= 2074) return kExitStepFailed;
  return kExitComplete;
}

// Takes the pending requests and clears them under the lock, then acts on them without it, so that
// RequestClose is not held up meanwhile. Requests left over once the window has ended are dropped.
void ConsoleRun::HandleCloseRequests() {
  int pending;
  {
    std::lock_guard<std::mutex> lock(mu_);
    pending = pending_closes_;
    pending_closes_ = 0;
  }
  for (int i = 0; i < pending && !window_.Ended(); ++i) OnCloseRequested(window_);
}

bool ConsoleRun::WaitForSession(SessionResult* result) {
  SessionStatus status = CurrentSessionStatus();
  for (;;) {
    HandleCloseRequests();
    if (window_.Ended()) return false;
    // The ended count can rise while the worker is still running. The event goes out at that first
    // moment, and end_shown_ keeps later rounds from sending it again.
    if (status.ended > ended_seen_ && !end_shown_) {
      // Shown when the session ends, before the game may replace the process.
      end_shown_ = true;
      window_.Emit({{"event", "session_end"},
                    {"result", ResultName(status.result)},
                    {"code", ExitCodeFor(status.result)}});
    }
    // Only when the worker has stopped too is the session counted as seen, which readies both
    // fields for another try.
    if (status.ended > ended_seen_ && !status.running) {
      ended_seen_ = status.ended;
      end_shown_ = false;
      *result = status.result;
      return true;
    }
    // RequestClose does not wake this wait, so it has to be short for the next round to pick the
    // request up.
    status = WaitForSessionStatus(status, kPollMillis);
  }
}

// The Close button, pressed as often as it takes to end the window.
int ConsoleRun::Close(int code) {
  // Pending requests go first, as they may end the window themselves; it is then not closed a
  // second time. The code passed in is returned either way.
  HandleCloseRequests();
  if (!window_.Ended()) CloseWindowNow(window_);
  return code;
}

}  // namespace vx::ui
