#include "session/launch.h"

#include <atomic>
#include <string>
#include <vector>

#include "diagnostics/log.h"
#include "platform/files.h"
#include "platform/system.h"
#include "platform/text.h"
#include "records/installation_context.h"
#include "records/message_text.h"
#include "records/session_flags.h"
#include "records/settings.h"
#include "session/session_steps.h"

namespace vx {
namespace {

using platform::StartMode;

constexpr uint32_t kBetaClientWaitMillis = 5000;
constexpr uint32_t kGameWaitMillis = 2000;

std::atomic<bool> g_window_closed{false};

bool Start(const std::string& program, std::vector<std::string> argv, StartMode mode) {
  platform::ProcessStart start;
  start.program = program;
  start.argv = std::move(argv);
  start.mode = mode;
  start.windows_runner = GetSetting(Setting::kWindowsRunner);
  return platform::Sys().StartProcess(start);
}

// Starts a program in place of the updater. A platform that creates the new
// process and returns ends the updater here; POSIX replaces the process and
// returns only when that failed.
void StartInPlace(const std::string& program, std::vector<std::string> argv) {
  if (Start(program, std::move(argv), StartMode::kInPlace)) platform::Sys().ExitProcessNow(0);
  WriteLog(ReplaceAll(GetBaseMessageText(2139), "<filename>", program), "", false, kRed);
}

// Notes a missing program in the log and does no more: the caller still waits and tries the start,
// whose own failure is logged separately.
void CheckExists(const std::string& program) {
  if (!platform::Files().Exists(program)) WriteLog(program, ": File does not exist", true, kRed);
}

}  // namespace

void LaunchGameAfterSession() {
  Steps().WritePatchIni();
  WriteLogId(2134, "", false, kGreen);
  if (g_install.BetaClient) {
    CheckExists("vxm2client.exe");
    platform::Sys().Sleep(kBetaClientWaitMillis);
    StartInPlace("vxm2client.exe", {"vxm2client.exe"});
    return;
  }
  switch (g_session.InternalLaunchKind) {
    case LaunchKind::kInternal:
    case LaunchKind::kInternalDmc: {
      const bool dmc = g_session.InternalLaunchKind == LaunchKind::kInternalDmc;
      CheckExists("vxm2.exe");
      platform::Sys().Sleep(kGameWaitMillis);
      if (!dmc) WriteLog("Running file: ", "vxm2.exe", true, kWhite);
      // The loader starts as a separate process first, because nothing can be started from here
      // once the game has taken the updater's place. Its result is ignored, so the game is started
      // even without it.
      Start("vxloader.exe", {"vxloader.exe"}, StartMode::kSeparate);
      std::vector<std::string> argv = {"vxm2.exe"};
      if (dmc) argv.push_back("-dmc");
      StartInPlace("vxm2.exe", std::move(argv));
      return;
    }
    case LaunchKind::kNone:
      WriteLog("Unknown spawnl process state.", "", true, kRed);
      return;
  }
}

void OnCloseRequested(UpdaterWindow& window) {
  if ((g_session.AbortRequested || g_session.CloseAllowed) && !g_window_closed.exchange(true)) {
    if (g_install.InstallationFound) Steps().WritePatchIni();
    window.SaveWindowPlacement();
    window.ReleaseLanguageFont();
    window.ReleaseDynamicLinks();
    if (g_session.LaunchOnClose) StartGameLauncher();
    window.EndWindow();
  }
  g_session.AbortRequested = true;
}

void CloseWindowNow(UpdaterWindow& window) {
  // Setting the flag first makes this request pass the test in OnCloseRequested even while a
  // session runs.
  g_session.AbortRequested = true;
  OnCloseRequested(window);
}

bool WindowClosed() { return g_window_closed; }

void StartGameLauncher() { Start("vxm2Launcher.exe", {"vxm2Launcher.exe"}, StartMode::kDetached); }

void ResetLaunchState() { g_window_closed = false; }

}  // namespace vx
