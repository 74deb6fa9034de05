// The shortcut manifest of a patch archive ("shortcut.txt"): one shortcut to a
// program of the game folder, in a menu or on the desktop.
//
// On a platform without shell links the shortcut is that platform's menu or
// desktop entry (platform/shell.h); the name rules are the same, with the
// platform's extension in place of ".lnk".
#pragma once

#include <string>
#include <string_view>

namespace vx {

enum class ShortcutFolder {
  kCommonPrograms,          // "CSIDL_COMMON_PROGRAMS", and every unknown name
  kPrograms,                // "CSIDL_PROGRAMS"
  kCommonStartMenu,         // "CSIDL_COMMON_STARTMENU"
  kStartMenu,               // "CSIDL_STARTMENU"
  kDesktopDirectory,        // "CSIDL_DESKTOPDIRECTORY"
  kCommonDesktopDirectory,  // "CSIDL_COMMON_DESKTOPDIRECTORY"
  kUseRegistry,             // "USE_REGISTRY": the game key's value "StartMenu"
};

// The folder a manifest's "FolderType" names, compared without regard to case.
ShortcutFolder ShortcutFolderFromName(std::string_view name);

struct ShortcutManifest {
  std::string folderType, subFolder, linkTo, shortcutName;  // "Error" when missing
};

// Reads the [Shortcut] section of a manifest file.
ShortcutManifest ReadShortcutManifest(std::string_view path);

// Creates the shortcut for "temp\<manifestName>" and deletes the manifest.
// True when the shortcut was saved.
bool MakeShortcutFromManifest(std::string_view manifestName);

// Where the shortcut goes: `subFolderPath` is folder + sub-folder (stripped of
// leading and trailing backslashes; empty when there is none) and `path` the
// shortcut's file in it, named `shortcutName` or, when that is empty, after the
// target's file name up to its first dot, with `extension` appended. False when
// the sub-folder or the name is absolute or climbs out of the folder.
bool PlaceShortcut(std::string_view folder, std::string_view subFolder, std::string_view targetPath,
                   std::string_view shortcutName, std::string_view extension,
                   std::string* subFolderPath, std::string* path);

// Saves a shortcut to `targetPath` in the folder, creating the sub-folder when
// missing. False when the folder cannot be found, a name is unsafe (see
// PlaceShortcut; also a target with a ".." component), or saving fails.
bool CreateShortcut(ShortcutFolder folder, std::string_view subFolder, std::string_view targetPath,
                    std::string_view shortcutName);

}  // namespace vx
