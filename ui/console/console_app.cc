#include "ui/console/console_app.h"

#include <stdlib.h>

#include <nlohmann/json.hpp>

#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

#include "records/installation_context.h"
#include "records/session_flags.h"
#include "records/settings.h"
#include "session/entry.h"
#include "session/launch.h"
#include "session/session_controls.h"
#include "session/startup.h"
#include "session/update_session.h"
#include "ui/console/console_options.h"
#include "ui/console/console_signals.h"
#include "ui/console/console_window.h"

namespace vx::ui {
namespace {

constexpr uint32_t kPollMillis = 50;

const char* InstallationKind() {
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

// One run of the window: start-up, the sessions the person or the mode asks
// for, and the close. The main thread is the window's user-interface thread;
// close requests from the signal thread are carried out here.
class ConsoleRun {
 public:
  ConsoleRun(ConsoleWindow& window, const ConsoleOptions& options, LineSource* input)
      : window_(window), options_(options), input_(input) {}

  // Any thread: Ctrl+C or SIGTERM.
  void RequestClose() {
    {
      std::lock_guard<std::mutex> lock(mu_);
      ++pending_closes_;
      ++close_requests_;
    }
    if (input_) input_->Interrupt();
  }

  int Run() {
    StartupResult startup = RunStartupSequence(window_);
    if (startup.close_reason == StartupClose::kInstanceRunning) return kExitGameRunning;
    if (startup.close_reason == StartupClose::kPendingRestart) return kExitRestartPending;
    ShowInstallation();
    bool started = startup.session_started;
    if (!started && !window_.Ended()) {
      const bool asked = g_session.AutoMode || options_.update;
      if (asked || window_.Interactive()) {
        if (CurrentSessionControls() != SessionControlsState::kIdle) {
          return Close(kExitImpossible);
        }
        started = asked || window_.AskYesNo("Update the game now?");
      }
      if (started) StartSession();
    }
    if (!started) return Close(NoSessionCode());
    for (;;) {
      window_.Emit({{"event", "session_start"}});
      SessionResult result;
      if (!WaitForSession(&result)) return kExitAborted;
      const int code = ExitCodeFor(result);
      // After a failure a person at the terminal may press Update again.
      const bool again = result != SessionResult::kComplete && result != SessionResult::kAborted &&
                         window_.Interactive() && !g_session.AutoMode && !options_.update &&
                         CurrentSessionControls() == SessionControlsState::kIdle &&
                         window_.AskYesNo("Try again?");
      if (!again) return Close(code);
      StartSession();
    }
  }

 private:
  void StartSession() {
    // A failure to start is published as the end of a session, so the wait
    // below sees it like any other.
    OnUpdateClicked(window_);
  }

  void ShowInstallation() {
    std::string folder = g_install.InstallFolder;
    if (!folder.empty() && folder.back() == '\\') folder.pop_back();
    const std::string version = g_install.GameVersion.empty() ? "(unknown)" : g_install.GameVersion;
    window_.Emit({{"event", "installation"},
                  {"kind", InstallationKind()},
                  {"folder", folder},
                  {"version", g_install.GameVersion},
                  {"language", g_install.LanguageName},
                  {"edition", GetEditionTag()}});
    window_.Say("");
    window_.Say(std::string("Installation: ") + InstallationKind());
    window_.Say("Folder:       " + folder);
    window_.Say("Game version: " + version);
    window_.Say("Language:     " + g_install.LanguageName + " (" +
                std::to_string(g_install.LanguageId) + ")");
    window_.Say("Edition:      " + GetEditionTag());
  }

  // The code when no session ran: an earlier close request, a self-update
  // whose restart reports a failure, or nothing asked.
  int NoSessionCode() {
    {
      std::lock_guard<std::mutex> lock(mu_);
      if (close_requests_ > 0) return kExitAborted;
    }
    if (g_session.RestartResult >= 2072 && g_session.RestartResult <= 2074) return kExitStepFailed;
    return kExitComplete;
  }

  // Carries out the close requests that came meanwhile.
  void HandleCloseRequests() {
    int pending;
    {
      std::lock_guard<std::mutex> lock(mu_);
      pending = pending_closes_;
      pending_closes_ = 0;
    }
    for (int i = 0; i < pending && !window_.Ended(); ++i) OnCloseRequested(window_);
  }

  // Waits for the worker to end, carrying out close requests. False when one
  // of them ended the window first.
  bool WaitForSession(SessionResult* result) {
    SessionStatus status = CurrentSessionStatus();
    for (;;) {
      HandleCloseRequests();
      if (window_.Ended()) return false;
      if (status.ended > ended_seen_ && !end_shown_) {
        // Shown when the session ends, before the game may replace the process.
        end_shown_ = true;
        window_.Emit({{"event", "session_end"},
                      {"result", ResultName(status.result)},
                      {"code", ExitCodeFor(status.result)}});
      }
      if (status.ended > ended_seen_ && !status.running) {
        ended_seen_ = status.ended;
        end_shown_ = false;
        *result = status.result;
        return true;
      }
      status = WaitForSessionStatus(status, kPollMillis);
    }
  }

  // The close of the Close button: once allowed, one request does it.
  int Close(int code) {
    HandleCloseRequests();
    for (int i = 0; i < 2 && !window_.Ended(); ++i) OnCloseRequested(window_);
    return code;
  }

  ConsoleWindow& window_;
  const ConsoleOptions& options_;
  LineSource* input_;
  std::mutex mu_;
  int pending_closes_ = 0;
  int close_requests_ = 0;
  int ended_seen_ = 0;
  bool end_shown_ = false;
};

}  // namespace

int RunConsoleUpdater(int argc, char** argv) {
  ConsoleOptions options;
  std::string error;
  if (!ParseConsoleOptions(std::vector<std::string>(argv, argv + argc), &options, &error)) {
    std::fprintf(stderr, "vxupdate: %s\n\n%s", error.c_str(), kConsoleUsage);
    return kExitCouldNotStart;
  }
  if (options.help) {
    std::fputs(kConsoleUsage, stdout);
    return kExitComplete;
  }
  // Exported, so that they hold after the updater restarts itself through its
  // stub; no other thread runs yet.
  for (const auto& [name, value] : options.exports) setenv(name.c_str(), value.c_str(), 1);

  const bool json = GetSetting(Setting::kConsoleEvents) == "json";
  TransferMeter meter;
  TerminalInput terminal(0);
  ConsoleStreams streams;
  streams.json = json;
  streams.input = !json && platform::Sys().IsTerminal(0) ? &terminal : nullptr;
  streams.colour = !json && platform::Sys().IsTerminal(1);
  streams.bars = !json && platform::Sys().IsTerminal(2);
  streams.meter = &meter;
  ConsoleWindow window(streams);
  EnvironmentKeyboard keys;
  platform::ScopedService<UpdaterWindow> shown(MainWindowSlot(), &window);
  platform::ScopedService<platform::Keyboard> held(platform::KeysSlot(), &keys);

  ConsoleRun run(window, options, streams.input);
  CloseSignals signals([&run] { run.RequestClose(); });
  const std::string arg0 = options.args.empty() ? std::string() : options.args[0];
  int code = kExitCouldNotStart;
  if (RunUpdater(arg0, CommandTailFromArgs(options.args), [&] { code = run.Run(); }) != 0) {
    code = kExitCouldNotStart;
  }
  window.Emit({{"event", "exit"}, {"code", code}});
  // A worker still running (the window was closed under it) ends with the process.
  if (CurrentSessionStatus().running) platform::Sys().ExitProcessNow(code);
  return code;
}

}  // namespace vx::ui
