#include "session/update_session.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <utility>

#include "diagnostics/language.h"
#include "diagnostics/log.h"
#include "network/server_contact.h"
#include "network/signed_files.h"
#include "platform/files.h"
#include "platform/ini.h"
#include "platform/system.h"
#include "platform/text.h"
#include "records/installation_context.h"
#include "records/registry_layer.h"
#include "records/session_flags.h"
#include "session/entry.h"
#include "session/install_folder.h"
#include "session/launch.h"
#include "session/session_controls.h"
#include "session/session_steps.h"

namespace vx {
namespace {

using platform::Files;
using platform::Sys;

// Ten creations with a wait after each of the first nine make at most 9 * 500 ms = 4.5 seconds of
// waiting.
constexpr int kGameMutexCreations = 10;
constexpr uint32_t kGameMutexWaitMillis = 500;

// --- the session status --------------------------------------------------------

std::mutex g_status_mu;
std::condition_variable g_status_changed;
SessionStatus g_status;
// The servers tried and reached before the running session began.
ServerContacts g_contacts_at_start;

void SetRunning(bool running) {
  {
    std::lock_guard<std::mutex> lock(g_status_mu);
    g_status.running = running;
  }
  g_status_changed.notify_all();
}

void PublishEnd(SessionResult result) {
  {
    std::lock_guard<std::mutex> lock(g_status_mu);
    // The counter lets a waiter notice a new end even when the result equals the previous one, for
    // example two failed sessions in a row.
    ++g_status.ended;
    g_status.result = result;
  }
  g_status_changed.notify_all();
}

// An early end: the controls back to Idle. A step that failed because the
// user cancelled counts as aborted; one that failed because no patch server
// could be reached at all, as not connected.
int EndEarly(UpdaterWindow& window, SessionResult result) {
  SetSessionControls(window, SessionControlsState::kIdle);
  if (result != SessionResult::kGameRunning && g_session.AbortRequested) {
    result = SessionResult::kAborted;
  } else if (result == SessionResult::kStepFailed && NoServerAnsweredSince(g_contacts_at_start)) {
    WriteLog("No patch server could be reached.", "", true, kWhite);
    result = SessionResult::kNotConnected;
  }
  PublishEnd(result);
  return 0;
}

void CloseInstanceMutexes() {
  g_session.GameMutex.reset();
  g_session.ToolsetMutex.reset();
}

// Three sources can say yes: Shift held, "Internet Connect" set to "1" in the registry, or
// Connection=1 in the [Config] section of vxm.ini. The file is read only when the first two did
// not, so it can add a yes but cannot overrule one.
bool AlwaysConnected(bool shift, const std::string& folder) {
  std::string text;
  ReadRegistryText(g_install.UpdaterSettingsKey, "Internet Connect", &text);
  if (shift) text = "1";
  if (text != "1" &&
      EqualsNoCase(platform::Ini().ReadString(folder + "vxm.ini", "Config", "Connection", "0", 259),
                   "1")) {
    text = "1";
  }
  return text == "1";
}

// Internal mode: the session takes the instance mutexes itself, waiting up to
// nine times for the game to let go of its own.
void TakeInstanceMutexes() {
  for (int creation = 1;; ++creation) {
    platform::MutexCreation game = Sys().CreateNamedMutex(kGameMutexName, true);
    g_session.GameMutex = std::move(game.handle);
    if (!game.already_existed) {
      g_session.GameMutexExisted = false;
      break;
    }
    g_session.GameMutexExisted = true;
    // On the tenth failure the handle is kept and GameMutexExisted stays true; UpdateSessionThread
    // then shows the message and closes both handles.
    if (creation == kGameMutexCreations) break;
    // The handle must be dropped before the wait: a named mutex exists as long as any handle to it
    // is open, so our own would make the next creation report it as existing.
    g_session.GameMutex.reset();
    Sys().Sleep(kGameMutexWaitMillis);
  }
  // The toolset's mutex is tried once, without waiting.
  platform::MutexCreation toolset = Sys().CreateNamedMutex(kToolsetMutexName, true);
  g_session.ToolsetMutex = std::move(toolset.handle);
  g_session.ToolsetMutexExisted = toolset.already_existed;
}

std::string TwoDigits(int64_t value) { return (value < 10 ? "0" : "") + std::to_string(value); }

}  // namespace

// Fractions of a second are cut off, not rounded. For 3725000 ms elapsed is 3725.0: hours are 1,
// minutes 62.08 - 60 cut to 2, seconds 3725 % 60 = 5. A template "00:11:22" becomes "1:02:05", as
// hours are not padded.
std::string TimeTakenText(uint64_t elapsedMillis) {
  const double elapsed = static_cast<double>(elapsedMillis) / 1000.0;
  const int64_t hours = static_cast<int64_t>(elapsed / 3600);
  const int64_t minutes = static_cast<int64_t>(elapsed / 60 - 60.0 * static_cast<double>(hours));
  const int64_t seconds = static_cast<int64_t>(elapsed) % 60;
  const std::string parts[3] = {std::to_string(hours), TwoDigits(minutes), TwoDigits(seconds)};
  // One pass over the template, so that a minutes value of 22 is not taken
  // for the seconds' placeholder.
  static constexpr const char* kPlaceholders[3] = {"00", "11", "22"};
  const std::string text = GetMessageText(2131);
  std::string out;
  for (size_t i = 0; i < text.size();) {
    int which = -1;
    for (int p = 0; p < 3 && which < 0; ++p) {
      if (text.compare(i, 2, kPlaceholders[p]) == 0) which = p;
    }
    if (which >= 0) {
      out += parts[which];
      i += 2;
    } else {
      out.push_back(text[i++]);
    }
  }
  return out;
}

bool OnUpdateClicked(UpdaterWindow& window) {
  // Cleared here so that a Cancel from an earlier session does not count against this one; closing
  // during the new session again takes two requests.
  g_session.AbortRequested = false;
  SetSessionControls(window, SessionControlsState::kRunning);
  if (!Files().IsDirectory("temp") && !Files().CreateDirectory("temp")) {
    WriteLogId(2117, "temp", false, kRed);
    WriteLogId(2057, "", false, kRed);
    // No session starts, so the user may fix the folder and try again.
    SetSessionControls(window, SessionControlsState::kIdle);
    PublishEnd(SessionResult::kStepFailed);
    return false;
  }
  // Unlike "temp", this folder is not essential: a failure is logged and the session goes on.
  if (!Files().IsDirectory("utils\\vxupdateskins") &&
      !Files().CreateDirectory("utils\\vxupdateskins")) {
    WriteLogId(2117, "utils\\vxupdateskins", true, kRed);
  }
  if (!g_session.InternalMode) {
    const struct {
      std::unique_ptr<platform::NamedMutex>* handle;
      const char* name;
    } kMutexes[] = {{&g_session.GameMutex, "mutex 1"}, {&g_session.ToolsetMutex, "mutex 2"}};
    for (const auto& mutex : kMutexes) {
      if (!*mutex.handle) continue;
      WriteLog(
          std::string((*mutex.handle)->Release() ? "Released " : "Failed to release ") + mutex.name,
          "", true, kWhite);
    }
    CloseInstanceMutexes();
  }
  // With both flags cleared, the worker's test for a running game can succeed only in internal
  // mode, where TakeInstanceMutexes sets them again.
  g_session.GameMutexExisted = false;
  g_session.ToolsetMutexExisted = false;

  // Set before the thread starts; set afterwards, it could overwrite the false of a worker that
  // had already finished and leave the status running for good.
  SetRunning(true);
  bool started = Sys().StartThread(
      [&window] {
        UpdateSessionThread(window);
        SetRunning(false);
      },
      /*high_priority=*/true);
  if (!started) {
    SetRunning(false);
    WriteLogId(2057, "", false, kRed);
    SetSessionControls(window, SessionControlsState::kIdle);
    PublishEnd(SessionResult::kStepFailed);
    return false;
  }
  window.FocusLog();
  return true;
}

int UpdateSessionThread(UpdaterWindow& window) {
  SessionSteps& steps = Steps();
  const bool shift = platform::Keys().ShiftHeld();
  if (platform::Keys().CtrlHeld()) g_session.DebugMode = true;
  const uint64_t start = Sys().MonotonicMillis();
  g_contacts_at_start = CurrentServerContacts();
  // Unchecked downloads are noted once a session, and a session that the
  // restart through the stub continues noted them before the restart.
  StartSignedSession(std::exchange(g_session.ContinuesRestart, false));

  std::string folder;
  ResolveInstallFolder(&folder, /*allowRepair=*/true, /*quiet=*/false);
  if (folder.empty()) {
    // Without a folder no step can know where the game is; ResolveInstallFolder
    // has said why.
    WriteLogId(2057, "", false, kRed);
    return EndEarly(window, SessionResult::kStepFailed);
  }
  folder = WithTrailingBackslash(folder);

  const bool always_connected = AlwaysConnected(shift, folder);
  std::string version;
  steps.GetGameVersion(&version);
  std::string archive;
  const bool local_patch = steps.FindLocalPatchFile(window, version, &archive, /*findOnly=*/true);

  bool connected = true;
  if (always_connected) {
    WriteLog("User claims they are always connected, so we assume they are.", "", true, kWhite);
  } else {
    connected = steps.IsUserInternetConnected(window);
    WriteLog(connected ? "User is connected." : "User is not connected.", "", true, kWhite);
  }

  if (always_connected || (connected && !local_patch)) {
    const char* detail = "Connection Detected. No local patch file.";
    if (!steps.PatchUpdateAutopatcher(window, folder)) {
      WriteLog("PatchUpdateAutopatcher returned failure. ", detail, true, kWhite);
      return EndEarly(window, SessionResult::kStepFailed);
    }
    WriteLog("PatchUpdateAutopatcher returned success. ", detail, true, kWhite);
  } else if (!connected && !local_patch) {
    bool autodial = false;
    if (!ReadAutodialSetting(&autodial)) {
      WriteLog("Unable to detect user's autodialer setting.", "", true, kWhite);
      if (!steps.PatchUpdateAutopatcher(window, folder)) {
        WriteLog("PatchUpdateAutopatcher failed.", "", true, kWhite);
        return EndEarly(window, SessionResult::kNotConnected);
      }
    } else if (autodial) {
      WriteLog("User's autodialer is enabled.", "", true, kWhite);
      if (!steps.PatchUpdateAutopatcher(window, folder)) {
        WriteLog("PatchUpdateAutopatcher returned failure. ", "Not connected. No local patch file.",
                 true, kWhite);
        return EndEarly(window, SessionResult::kNotConnected);
      }
    } else {
      WriteLog("User's autodialer is disabled.", "", true, kWhite);
      return EndEarly(window, SessionResult::kNotConnected);
    }
  }

  if (g_session.InternalMode) TakeInstanceMutexes();
  if (g_session.GameMutexExisted || g_session.ToolsetMutexExisted) {
    window.ShowMessageBox(GetBaseMessageText(2137), GetBaseMessageText(2138),
                          MessageBoxButtons::kOk, MessageBoxIcon::kNone);
    CloseInstanceMutexes();
    return EndEarly(window, SessionResult::kGameRunning);
  }

  if (version.compare(0, 4, "0.95") == 0 && steps.RestoreGameVersionInfo()) {
    steps.GetGameVersion(&version);
  }

  WriteLog("PatchUpdateGame starting for the first time...", "", true, kWhite);
  bool more_after = false;
  do {
    more_after = false;
    if (!steps.PatchUpdateGame(window, folder, version, connected, &more_after)) {
      WriteLog("PatchUpdateGame failed.", "", true, kWhite);
      return EndEarly(window, SessionResult::kStepFailed);
    }
    steps.GetGameVersion(&version);
    WriteLog("PatchUpdateGameSuccess.", "", true, kWhite);
  } while (more_after);

  WriteLog(TimeTakenText(Sys().MonotonicMillis() - start), "", false, kGreen);

  if (connected) steps.CheckOptionalContent(InstalledLanguageName(folder, -1, ""));

  WriteLogId(2158, "", false, kGreen);
  if (g_session.InternalMode) CloseInstanceMutexes();
  SetSessionControls(window, SessionControlsState::kFinished);
  PublishEnd(SessionResult::kComplete);
  if (g_session.AutoMode) LaunchGameAfterSession();
  return 1;
}

SessionStatus CurrentSessionStatus() {
  std::lock_guard<std::mutex> lock(g_status_mu);
  return g_status;
}

SessionStatus WaitForSessionStatus(const SessionStatus& seen, uint32_t timeoutMillis) {
  std::unique_lock<std::mutex> lock(g_status_mu);
  // The condition is checked before waiting, so a change made since the caller took its snapshot
  // returns at once instead of being missed. It also covers spurious wake-ups. After a timeout the
  // returned status matches the snapshot in both fields.
  g_status_changed.wait_for(lock, std::chrono::milliseconds(timeoutMillis), [&] {
    return g_status.running != seen.running || g_status.ended != seen.ended;
  });
  return g_status;
}

void ResetSessionStatus() {
  std::lock_guard<std::mutex> lock(g_status_mu);
  g_status = SessionStatus{};
}

}  // namespace vx
