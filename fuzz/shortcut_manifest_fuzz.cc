// The shortcut manifest of a patch archive, read as the updater reads it (the
// INI reader on a file), placed by the name rules and written as a desktop
// entry: a placed shortcut never leaves its folder, and an entry's values never
// add lines of their own.
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "patching/extraction_check.h"
#include "patching/shortcuts.h"
#include "platform/files.h"
#include "platform/posix/desktop_entry.h"

namespace {

const std::string& ManifestPath() {
  static const std::string path = [] {
    char pattern[] = "/tmp/vx-shortcut-fuzz-XXXXXX";
    int fd = mkstemp(pattern);
    if (fd < 0) std::abort();
    close(fd);
    static std::string made;
    made = pattern;
    std::atexit([] { unlink(made.c_str()); });
    return made;
  }();
  return path;
}

size_t Lines(const std::string& text) {
  size_t count = 0;
  for (char c : text) count += c == '\n';
  return count;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string& path = ManifestPath();
  if (!vx::platform::WriteWholeFile(path,
                                    std::string_view(reinterpret_cast<const char*>(data), size))) {
    return 0;
  }
  vx::ShortcutManifest manifest = vx::ReadShortcutManifest(path);
  vx::ShortcutFolderFromName(manifest.folderType);

  const std::string folder = "/fuzz/menu";
  std::string subFolderPath, file;
  if (vx::PlaceShortcut(folder, manifest.subFolder, "/game\\" + manifest.linkTo,
                        manifest.shortcutName, ".desktop", &subFolderPath, &file)) {
    if (file.rfind(folder + "\\", 0) != 0 || vx::HasParentComponent(file)) std::abort();
    if (!subFolderPath.empty() && file.rfind(subFolderPath + "\\", 0) != 0) std::abort();
  }

  vx::platform::posix::DesktopEntry entry;
  entry.name = manifest.shortcutName;
  entry.exec = {"wine", "/game/" + manifest.linkTo};
  entry.working_folder = "/game/" + manifest.subFolder;
  std::string text;
  if (vx::platform::posix::DesktopEntryText(entry, &text) && Lines(text) != 7) std::abort();
  return 0;
}
