// The shell: special folders, shortcuts, and opening documents.
//
// On POSIX the special folders are the XDG ones:
//   user's Programs menu, user's Start menu       $XDG_DATA_HOME/applications
//                                                 (default ~/.local/share/applications)
//   all users' Programs menu, all users' Start    the first folder of $XDG_DATA_DIRS +
//   menu                                          "/applications" (default
//                                                 /usr/local/share/applications)
//   user's desktop, all users' desktop            the XDG desktop folder ($XDG_DESKTOP_DIR,
//                                                 else user-dirs.dirs, else ~/Desktop);
//                                                 XDG has no desktop shared by all users
// and a shortcut is a desktop entry (".desktop") that starts its target: a
// Windows executable through the runner, another executable file directly,
// any other file with xdg-open.
//
// Return conventions: bool results are true on success. Nothing here throws;
// every call may be made from any thread.
#pragma once

#include <string>
#include <string_view>

#include "platform/service.h"

namespace vx::platform {

// The special folders, numbered as the Windows shell numbers them.
enum class ShellFolder : int {
  kPrograms = 2,
  kStartMenu = 11,
  kDesktopDirectory = 16,
  kCommonStartMenu = 22,
  kCommonPrograms = 23,
  kCommonDesktopDirectory = 25,
};

struct ShellLink {
  std::string target;          // the program or document (game notation)
  std::string working_folder;  // empty: the target's folder
  std::string description;     // the entry's visible name; empty: the file's name
  std::string windows_runner;  // program that starts Windows executables ("wine")
};

class ShellServices {
 public:
  virtual ~ShellServices() = default;
  // The folder's path, no trailing separator; created when missing. False when
  // it cannot be determined or created.
  virtual bool SpecialFolderPath(ShellFolder folder, std::string* path) = 0;
  // The file-name extension of a shortcut on this platform: ".desktop" (".lnk" on Windows).
  virtual std::string_view ShortcutExtension() = 0;
  // Saves a shortcut file at `path`, replacing one that is there. False when it
  // cannot be written, or when the link holds a text that cannot be stored.
  virtual bool SaveShortcut(std::string_view path, const ShellLink& link) = 0;
  // Opens a document or web address in the user's default program, detached.
  virtual bool OpenDocument(std::string_view target) = 0;
};

ShellServices& Shell();
ServiceSlot<ShellServices>& ShellSlot();

}  // namespace vx::platform
