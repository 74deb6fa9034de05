#include "stub/stub.h"

#include <ctime>
#include <memory>

#include "metadata/published_files.h"
#include "platform/files.h"
#include "platform/runnable.h"
#include "platform/system.h"
#include "platform/text.h"
#include "platform/version_resource.h"
#include "records/settings.h"

namespace vx::stub {
namespace {

constexpr char kLogFolder[] = "logs";
constexpr char kLogFile[] = "logs\\vxm2stubLog.txt";
constexpr uint32_t kLockPollMs = 100;
// What the file layer leaves beside a file it replaces while it writes the
// new contents: a stub killed meanwhile leaves these behind.
constexpr char kWorkFilePattern[] = ".vxupdate.*.vxtmp-*";

// A short record of what the stub did, when the game keeps a log folder.
void Log(std::string_view text) {
  platform::FileSystem& files = platform::Files();
  if (!files.IsDirectory(kLogFolder)) return;
  auto file = files.Open(kLogFile, platform::OpenMode::kAppend);
  if (!file) return;
  char stamp[32] = "";
  std::time_t now = std::time(nullptr);
  // The stub runs one thread: the C library's shared result is safe here.
  if (const std::tm* local = std::localtime(&now)) {
    std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", local);
  }
  const std::string line = std::string(stamp) + " vxm2stub: " + std::string(text) + "\r\n";
  file->Write(line.data(), line.size());
}

void Passed(const StubOptions& options, StubStep step) {
  if (options.on_step) options.on_step(step);
}

// The folder above the stub's own when that is "utils"; otherwise the current one.
void EnterGameFolder() {
  std::string own;
  if (!platform::Files().GetModuleFileName(&own)) return;
  size_t slash = own.find_last_of("/\\");
  if (slash == std::string::npos) return;
  std::string folder = own.substr(0, slash);
  size_t parent = folder.find_last_of("/\\");
  if (parent == std::string::npos) return;
  if (EqualsNoCase(std::string_view(folder).substr(parent + 1), kUtilsFolder)) {
    platform::Files().SetCurrentDirectory(parent == 0 ? "/" : folder.substr(0, parent));
  }
}

// The updater holds the restart lock until it has ended; an exec releases it
// at once. Returns the lock, owned, when it was had in time.
std::unique_ptr<platform::NamedMutex> WaitForUpdater(const StubOptions& options) {
  platform::System& sys = platform::Sys();
  const uint64_t start = sys.MonotonicMillis();
  for (;;) {
    platform::MutexCreation lock = sys.CreateNamedMutex(kRestartLockName, true);
    if (!lock.handle) {
      Log("the restart lock cannot be made; not waiting");
      return nullptr;
    }
    if (lock.handle->Owned()) {
      // Where the system lets a program's file go only after its process is
      // gone (Windows), the process is waited for too, within the same bound.
      const uint64_t locked = sys.MonotonicMillis() - start;
      const uint32_t left =
          locked < options.lock_wait_ms ? static_cast<uint32_t>(options.lock_wait_ms - locked) : 0;
      if (!sys.WaitForProgramToEnd(kUpdaterFile, left)) {
        Log("the updater still runs after " + std::to_string(options.lock_wait_ms) +
            " ms; going on");
      }
      uint64_t waited = sys.MonotonicMillis() - start;
      if (waited >= kLockPollMs) Log("waited " + std::to_string(waited) + " ms for the updater");
      return std::move(lock.handle);
    }
    lock.handle.reset();
    if (sys.MonotonicMillis() - start >= options.lock_wait_ms) {
      Log("the updater still runs after " + std::to_string(options.lock_wait_ms) + " ms; going on");
      return nullptr;
    }
    sys.Sleep(kLockPollMs);
  }
}

// Work files of a stub killed while it copied; only a stub that holds the
// restart lock removes them, so that no running copy loses its file.
void RemoveWorkFiles() {
  platform::FileSystem& files = platform::Files();
  for (const platform::DirEntry& entry : files.FindFiles(kWorkFilePattern)) {
    if (entry.is_directory) continue;
    files.SetAttributesNormal(entry.name);
    if (files.DeleteFile(entry.name)) Log("removed " + entry.name + ", left by an earlier stub");
  }
}

// A new updater is put in place only when it is a whole program with a
// version block: an empty, damaged or cut-off file in its place would leave
// no updater that starts.
bool IsWholeUpdater(std::string_view path) {
  platform::FixedFileVersion version;
  return platform::Versions().IsCompleteProgram(path) &&
         platform::Versions().QueryFixedVersion(path, &version);
}

// The word the updater is started with.
std::string SwapUpdater(const StubOptions& options) {
  platform::FileSystem& files = platform::Files();
  if (!files.Exists(kNewUpdaterFile) || files.IsDirectory(kNewUpdaterFile)) {
    Log(std::string("no ") + kNewUpdaterFile + " in " + files.CurrentDirectory());
    return "failure1";
  }
  if (!IsWholeUpdater(kNewUpdaterFile)) {
    Log(std::string(kNewUpdaterFile) +
        " is not a whole program with a version block; nothing replaced");
    return "failure1";
  }
  Passed(options, StubStep::kNewFound);

  files.SetAttributesNormal(kUpdaterBackupFile);
  if (!files.CopyFile(kUpdaterFile, kUpdaterBackupFile, false)) {
    Log(std::string("cannot keep a backup of ") + kUpdaterFile + " in " + kUpdaterBackupFile);
    return "failure2";
  }
  Log(std::string("kept a backup of ") + kUpdaterFile + " in " + kUpdaterBackupFile);
  Passed(options, StubStep::kBackupKept);

  // Runnable before it is copied, so that the copy is never in place without its run bits.
  platform::Runnable().MakeRunnable(kNewUpdaterFile);
  Passed(options, StubStep::kNewRunnable);
  files.SetAttributesNormal(kUpdaterFile);
  if (!files.CopyFile(kNewUpdaterFile, kUpdaterFile, false)) {
    // The copy replaces the old file only when complete; should it be gone all
    // the same, the backup goes back.
    if (!files.Exists(kUpdaterFile)) files.CopyFile(kUpdaterBackupFile, kUpdaterFile, false);
    Log(std::string("cannot put ") + kNewUpdaterFile + " in place of " + kUpdaterFile);
    return "failure3";
  }
  Log(std::string(kUpdaterFile) + " replaced by " + kNewUpdaterFile);
  Passed(options, StubStep::kReplaced);
  files.SetAttributesNormal(kNewUpdaterFile);
  files.DeleteFile(kNewUpdaterFile);
  Passed(options, StubStep::kNewRemoved);
  return "success";
}

// Starts the updater in place of the stub; returns only when it could not be started.
bool StartUpdater(const std::string& result, const std::string& mode, const StubOptions& options) {
  platform::ProcessStart start;
  start.program = kUpdaterFile;
  start.argv = RestartArguments(result, mode);
  start.mode = platform::StartMode::kInPlace;
  start.windows_runner = GetSetting(Setting::kWindowsRunner);
  std::string line = "starting " + start.program + " as";
  for (const std::string& arg : start.argv) line += " " + arg;
  Log(line);
  Passed(options, StubStep::kRestarting);
  // A platform whose in-place start returns has started the updater beside the stub.
  if (platform::Sys().StartProcess(start)) return true;
  Log(std::string("cannot start ") + kUpdaterFile);
  return false;
}

}  // namespace

std::vector<std::string> RestartArguments(std::string_view result, std::string_view mode) {
  const bool internal = mode == "-internal" || mode == "-internaldmc";
  std::vector<std::string> args = {internal ? std::string(mode) : std::string(kUpdaterFile),
                                   std::string(result)};
  if (mode == "-auto" || mode == "-launch") args.emplace_back(mode);
  return args;
}

int RunStub(const std::vector<std::string>& args, const StubOptions& options) {
  EnterGameFolder();
  const std::string mode = args.size() > 1 ? args[1] : "junk";
  Log("started with " + mode + " in " + platform::Files().CurrentDirectory());
  std::unique_ptr<platform::NamedMutex> lock = WaitForUpdater(options);
  if (lock) RemoveWorkFiles();
  Passed(options, StubStep::kUpdaterEnded);

  const std::string result = SwapUpdater(options);
  if (StartUpdater(result, mode, options)) return 0;
  if (result != "success") return 1;
  // The new updater does not start: the old one goes back, and says so.
  platform::FileSystem& files = platform::Files();
  files.SetAttributesNormal(kUpdaterFile);
  if (!files.CopyFile(kUpdaterBackupFile, kUpdaterFile, false)) {
    Log(std::string("cannot put ") + kUpdaterBackupFile + " back in place of " + kUpdaterFile);
    return 1;
  }
  platform::Runnable().MakeRunnable(kUpdaterFile);
  Log(std::string(kUpdaterBackupFile) + " put back in place of " + kUpdaterFile);
  Passed(options, StubStep::kBackupRestored);
  return StartUpdater("failure3", mode, options) ? 0 : 1;
}

}  // namespace vx::stub
