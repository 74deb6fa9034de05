// The shell on POSIX: XDG folders, desktop entries and xdg-open (the mapping
// is described in platform/shell.h).
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "platform/files.h"
#include "platform/posix/desktop_entry.h"
#include "platform/posix/services_posix.h"
#include "platform/posix/windows_programs.h"
#include "platform/posix/xdg.h"
#include "platform/shell.h"
#include "platform/system.h"

namespace vx::platform {
namespace {

using posix::AbsoluteEnv;
using posix::Env;
using posix::Home;
using posix::UserDir;

// Takes the first absolute entry and skips empty or relative ones: "share::/opt/share:/usr/share"
// gives "/opt/share".
std::string FirstDataDir() {
  std::string dirs = Env("XDG_DATA_DIRS");
  size_t start = 0;
  while (start < dirs.size()) {
    size_t end = dirs.find(':', start);
    if (end == std::string::npos) end = dirs.size();
    std::string dir = dirs.substr(start, end - start);
    if (!dir.empty() && dir[0] == '/') return dir;
    start = end + 1;
  }
  return "/usr/local/share";
}

// mkdir -p; the user's own folders are private, as XDG asks.
bool MakeFolders(const std::string& path, mode_t mode) {
  struct stat st;
  // Whatever already exists decides the result and keeps its mode; a plain file at this path makes
  // the call fail.
  if (stat(path.c_str(), &st) == 0) return S_ISDIR(st.st_mode);
  size_t slash = path.find_last_of('/');
  // Parents come first, since mkdir creates one level only. The slash > 0 test ends the recursion
  // below the root.
  if (slash != std::string::npos && slash > 0 && !MakeFolders(path.substr(0, slash), mode)) {
    return false;
  }
  // Another process may create the folder between the stat above and this mkdir, so EEXIST is
  // success if a folder is there now.
  return mkdir(path.c_str(), mode) == 0 ||
         (errno == EEXIST && stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode));
}

// The size test keeps a lone "/" from shrinking to an empty path.
std::string TrimSlashes(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

std::string FindProgram(const std::string& name) {
  std::string search = Env("PATH");
  if (search.empty()) search = "/usr/local/bin:/usr/bin:/bin";
  size_t start = 0;
  while (start <= search.size()) {
    size_t end = search.find(':', start);
    if (end == std::string::npos) end = search.size();
    std::string folder = search.substr(start, end - start);
    start = end + 1;
    // An empty or relative PATH entry would make the result depend on the current folder, so both
    // are passed over.
    if (folder.empty() || folder[0] != '/') continue;
    std::string candidate = folder + "/" + name;
    struct stat st;
    // The regular-file test is needed because access with X_OK also succeeds on a folder that may
    // be searched.
    if (stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
        access(candidate.c_str(), X_OK) == 0) {
      return candidate;
    }
  }
  return {};
}

enum class TargetKind { kWindows, kExecutable, kDocument };

// The Windows test runs first, so such a file goes to the runner even when its run bit is set. Of
// the rest, the owner's run bit separates programs from documents, and a stat error other than
// ENOENT also gives a document.
TargetKind KindOf(const std::string& native) {
  if (posix::IsWindowsExecutable(native)) return TargetKind::kWindows;
  struct stat st;
  if (stat(native.c_str(), &st) != 0) {
    // A target that is not there (yet) is started as a program, as a shell link would.
    return errno == ENOENT ? TargetKind::kExecutable : TargetKind::kDocument;
  }
  if (S_ISREG(st.st_mode) && (st.st_mode & S_IXUSR)) return TargetKind::kExecutable;
  return TargetKind::kDocument;
}

class PosixShell : public ShellServices {
 public:
  // Programs and start menu share one applications folder, as menu entries are not kept apart
  // here. The folder is created when missing, and *path is written only on success.
  bool SpecialFolderPath(ShellFolder folder, std::string* path) override {
    std::string found;
    bool shared = false;
    switch (folder) {
      case ShellFolder::kPrograms:
      case ShellFolder::kStartMenu:
        found = AbsoluteEnv("XDG_DATA_HOME", Home() + "/.local/share") + "/applications";
        break;
      case ShellFolder::kCommonPrograms:
      case ShellFolder::kCommonStartMenu:
        found = FirstDataDir() + "/applications";
        shared = true;
        break;
      case ShellFolder::kDesktopDirectory:
      // The common desktop maps to the user's own one, so shared stays false and a newly created
      // folder is private.
      case ShellFolder::kCommonDesktopDirectory:
        found = UserDir("XDG_DESKTOP_DIR", Home() + "/Desktop");
        break;
      default:
        return false;
    }
    found = TrimSlashes(found);
    if (!MakeFolders(found, shared ? 0755 : 0700)) return false;
    *path = found;
    return true;
  }

  std::string_view ShortcutExtension() override { return ".desktop"; }

  // Builds the whole entry in memory before writing, so a target that cannot be expressed fails
  // while an existing shortcut is still untouched. The steps are name, command by kind of target,
  // working folder, text, file, run bits.
  bool SaveShortcut(std::string_view path, const ShellLink& link) override {
    if (path.empty() || link.target.empty()) return false;
    std::string target = Files().NativePath(link.target);
    posix::DesktopEntry entry;
    entry.name = link.description;
    if (entry.name.empty()) {
      std::string native = Files().NativePath(path);
      size_t slash = native.find_last_of('/');
      entry.name = native.substr(slash == std::string::npos ? 0 : slash + 1);
      size_t dot = entry.name.rfind('.');
      // "My Game.desktop" gives "My Game". A dot in first place is kept, since cutting there would
      // leave no name.
      if (dot != std::string::npos && dot > 0) entry.name.resize(dot);
    }
    switch (KindOf(target)) {
      case TargetKind::kWindows:
        // A Windows program cannot be started without a runner, so no entry is written for it.
        if (link.windows_runner.empty()) return false;
        entry.exec = {link.windows_runner, target};
        break;
      case TargetKind::kExecutable:
        entry.exec = {target};
        break;
      case TargetKind::kDocument:
        entry.exec = {"xdg-open", target};
        break;
    }
    if (!link.working_folder.empty()) {
      entry.working_folder = Files().NativePath(link.working_folder);
    } else if (size_t slash = target.find_last_of('/'); slash != std::string::npos) {
      // "/opt/game/run" gives "/opt/game", and "/run" gives "/" rather than an empty text. A
      // target without a slash leaves the folder unset.
      entry.working_folder = slash == 0 ? "/" : target.substr(0, slash);
    }
    std::string text;
    if (!posix::DesktopEntryText(entry, &text)) return false;
    if (!Files().ReplaceFileContents(path, text)) return false;
    // Desktops start only entries whose file may be executed.
    std::string native = Files().NativePath(path);
    struct stat st;
    if (stat(native.c_str(), &st) == 0) {
      mode_t mode = st.st_mode & 07777;
      // Shifting the read bits right by two puts them on the run bits: 0644 becomes 0755 and 0600
      // becomes 0700, so nobody gains the right to run what they cannot read. A failure here does
      // not undo the saved shortcut.
      chmod(native.c_str(), mode | ((mode & 0444) >> 2));
    }
    return true;
  }

  // Looks up the opener first, so a system without xdg-open gives false before any process is
  // started.
  bool OpenDocument(std::string_view target) override {
    if (target.empty()) return false;
    std::string opener = FindProgram("xdg-open");
    if (opener.empty()) return false;
    std::string argument(target);
    // Not an option of the opener, whatever the text.
    if (argument[0] == '-') argument = "./" + argument;
    ProcessStart start;
    start.program = opener;
    // The argument goes as its own argv element, so spaces in it need no quoting here. The first
    // element is the program's name by convention, while start.program holds the full path.
    start.argv = {"xdg-open", argument};
    start.mode = StartMode::kDetached;
    return Sys().StartProcess(start);
  }
};

PosixShell g_shell;

}  // namespace

}  // namespace vx::platform

namespace vx::platform::posix {

// The slot receives the address of a namespace-scope object, so there is nothing to allocate or
// free.
void InstallShell() { ShellSlot().Exchange(&g_shell); }

}  // namespace vx::platform::posix
