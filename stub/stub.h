// The stub: swaps in the new updater that the self-update left in the game
// folder and starts the updater again with a result word.
//
// Started in place of the updater ("utils\vxm2stub.exe <mode>"), it waits
// (bounded) until the updater that handed over has ended, removes the work
// files an earlier stub killed while copying left, keeps a backup of
// "vxupdate.exe", puts "vxupdate.new" in its place, and starts the updater
// with "success", "failure1" (no new updater, or one that is not a whole
// program with a version block: nothing is touched then), "failure2" (no
// backup) or "failure3" (the new one could not be put in place, or could not
// be started: the old one is back), and with the mode option where the
// updater looks for it. Killed at any moment, it leaves the old or the new
// updater in place, never neither: every file is written beside its target,
// synced, and renamed over it.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace vx::stub {

// The stages the stub has passed, in order.
enum class StubStep {
  kUpdaterEnded,  // the updater's restart lock was free, or the wait ended
  kNewFound,
  kBackupKept,
  kNewRunnable,  // the new file may be started
  kReplaced,     // "vxupdate.exe" is the new updater
  kNewRemoved,
  kRestarting,      // about to start the updater
  kBackupRestored,  // the new updater did not start; the old one is back
};

struct StubOptions {
  // How long to wait for an updater that still holds the restart lock.
  uint32_t lock_wait_ms = 30000;
  // Called as each stage is passed (tests stop the stub there).
  std::function<void(StubStep)> on_step;
};

// The result word and the arguments the updater is started with for a mode
// option: "-internal" and "-internaldmc" go into argument 0, "-auto" and
// "-launch" after the result word, "junk" (and anything unknown) nowhere.
std::vector<std::string> RestartArguments(std::string_view result, std::string_view mode);

// Runs the stub in the game folder: the folder above its own when that is
// "utils", else the current folder. `args` is its argument vector. Returns
// when no updater could be started (1), or when the platform started it
// beside the stub (0).
int RunStub(const std::vector<std::string>& args, const StubOptions& options);

}  // namespace vx::stub
