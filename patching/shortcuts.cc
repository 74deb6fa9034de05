/*
 * Turns a manifest in "temp" into a saved menu or desktop entry. MakeShortcutFromManifest reads
 * the values, checks that the target stays inside the game folder and passes them to
 * CreateShortcut. That finds the base folder through the shell or the registry, lets PlaceShortcut
 * work out the paths, and only then creates folders and saves. PlaceShortcut touches no disk, so a
 * refused name leaves nothing behind.
 */
#include "patching/shortcuts.h"

#include "patching/extraction_check.h"
#include "platform/files.h"
#include "platform/ini.h"
#include "platform/shell.h"
#include "platform/text.h"
#include "records/installation_context.h"
#include "records/registry_layer.h"
#include "records/settings.h"

namespace vx {
namespace {

// A value read into a buffer of 260 characters holds at most 259.
constexpr size_t kValueChars = 259;

// A text of backslashes alone becomes empty, which PlaceShortcut takes as no sub-folder.
std::string_view StripBackslashes(std::string_view text) {
  while (!text.empty() && text.front() == '\\') text.remove_prefix(1);
  while (!text.empty() && text.back() == '\\') text.remove_suffix(1);
  return text;
}

platform::ShellFolder ToShellFolder(ShortcutFolder folder) {
  using platform::ShellFolder;
  switch (folder) {
    case ShortcutFolder::kPrograms:
      return ShellFolder::kPrograms;
    case ShortcutFolder::kCommonStartMenu:
      return ShellFolder::kCommonStartMenu;
    case ShortcutFolder::kStartMenu:
      return ShellFolder::kStartMenu;
    case ShortcutFolder::kDesktopDirectory:
      return ShellFolder::kDesktopDirectory;
    case ShortcutFolder::kCommonDesktopDirectory:
      return ShellFolder::kCommonDesktopDirectory;
    // kUseRegistry would also land here, so CreateShortcut must deal with it before calling this.
    default:
      return ShellFolder::kCommonPrograms;
  }
}

// Creates every missing folder level of base + "\" + relative.
void CreateFolders(const std::string& base, std::string_view relative) {
  std::string path = base;
  size_t start = 0;
  // For "Games\Tools" the first pass creates base\Games and the second base\Games\Tools. The last
  // pass sets start to size + 1, which ends the loop.
  while (start <= relative.size()) {
    size_t end = relative.find_first_of("/\\", start);
    if (end == std::string_view::npos) end = relative.size();
    // Doubled separators give an empty part, which adds no level.
    if (end > start) {
      path += "\\";
      path += relative.substr(start, end - start);
      platform::Files().CreateDirectory(path);  // an existing folder is fine
    }
    start = end + 1;
  }
}

}  // namespace

ShortcutFolder ShortcutFolderFromName(std::string_view name) {
  static constexpr std::pair<std::string_view, ShortcutFolder> kNames[] = {
      {"CSIDL_COMMON_PROGRAMS", ShortcutFolder::kCommonPrograms},
      {"CSIDL_PROGRAMS", ShortcutFolder::kPrograms},
      {"CSIDL_COMMON_STARTMENU", ShortcutFolder::kCommonStartMenu},
      {"CSIDL_STARTMENU", ShortcutFolder::kStartMenu},
      {"CSIDL_DESKTOPDIRECTORY", ShortcutFolder::kDesktopDirectory},
      {"CSIDL_COMMON_DESKTOPDIRECTORY", ShortcutFolder::kCommonDesktopDirectory},
      {"USE_REGISTRY", ShortcutFolder::kUseRegistry},
  };
  for (const auto& [text, folder] : kNames) {
    if (EqualsNoCase(name, text)) return folder;
  }
  return ShortcutFolder::kCommonPrograms;
}

ShortcutManifest ReadShortcutManifest(std::string_view path) {
  // "Error" matches no known folder name, so a manifest without "FolderType" ends up in the common
  // programs folder.
  auto read = [&](std::string_view key) {
    return platform::Ini().ReadString(path, "Shortcut", key, "Error", kValueChars);
  };
  return {read("FolderType"), read("SubFolder"), read("LinkTo"), read("ShortcutName")};
}

bool MakeShortcutFromManifest(std::string_view manifestName) {
  const std::string manifest = g_install.InstallFolder + "\\temp\\" + std::string(manifestName);
  ShortcutManifest values = ReadShortcutManifest(manifest);
  // The target must lie in the game folder.
  bool made = IsContainedRelativePath(values.linkTo) &&
              CreateShortcut(ShortcutFolderFromName(values.folderType), values.subFolder,
                             g_install.InstallFolder + "\\" + values.linkTo, values.shortcutName);
  // Runs whatever the outcome, so a refused or failed manifest is not kept for another try.
  platform::Files().DeleteFile(manifest);
  return made;
}

bool PlaceShortcut(std::string_view folder, std::string_view subFolder, std::string_view targetPath,
                   std::string_view shortcutName, std::string_view extension,
                   std::string* subFolderPath, std::string* path) {
  std::string name(shortcutName);
  if (name.empty()) {
    size_t slash = targetPath.find_last_of("/\\");
    std::string_view file =
        slash == std::string_view::npos ? targetPath : targetPath.substr(slash + 1);
    // "C:\Game\run.v2.exe" gives "run"; without a dot, find returns npos and the whole file name
    // is kept.
    name = std::string(file.substr(0, file.find('.')));
  }
  // Stripping comes before the check, so "\Tools\" is judged as the relative "Tools" and not as an
  // absolute path.
  std::string_view sub = StripBackslashes(subFolder);
  if (!IsContainedRelativePath(sub) || !IsContainedRelativePath(name)) return false;
  name += extension;
  if (sub.empty()) {
    subFolderPath->clear();
    *path = std::string(folder) + "\\" + name;
  } else {
    *subFolderPath = std::string(folder) + "\\" + std::string(sub);
    *path = *subFolderPath + "\\" + name;
  }
  return true;
}

bool CreateShortcut(ShortcutFolder folder, std::string_view subFolder, std::string_view targetPath,
                    std::string_view shortcutName) {
  std::string folderPath;
  if (folder == ShortcutFolder::kUseRegistry) {
    if (!ReadRegistryText(g_install.GameRegistryKey, "StartMenu", &folderPath)) return false;
  } else if (!platform::Shell().SpecialFolderPath(ToShellFolder(folder), &folderPath)) {
    return false;
  }
  // An empty folder would make the path start with a backslash, outside any menu or desktop
  // folder. The target is checked here too because callers can reach this function without a
  // manifest.
  if (folderPath.empty() || HasParentComponent(targetPath)) return false;

  std::string subFolderPath, path;
  if (!PlaceShortcut(folderPath, subFolder, targetPath, shortcutName,
                     platform::Shell().ShortcutExtension(), &subFolderPath, &path)) {
    return false;
  }
  // The same stripping as in PlaceShortcut keeps the created levels in line with subFolderPath.
  // Creation results are not looked at; the save below decides the outcome.
  if (!subFolderPath.empty()) CreateFolders(folderPath, StripBackslashes(subFolder));

  platform::ShellLink link;
  link.target = std::string(targetPath);
  // PlaceShortcut puts a backslash before the name, so a separator is always found.
  size_t slash = path.find_last_of("/\\");
  std::string file = path.substr(slash + 1);
  // The path ends with this same extension, so the subtraction cannot go below zero: "Play.lnk" is
  // described as "Play".
  link.description = file.substr(0, file.size() - platform::Shell().ShortcutExtension().size());
  link.windows_runner = GetSetting(Setting::kWindowsRunner);
  return platform::Shell().SaveShortcut(path, link);
}

}  // namespace vx
