// Game notation on Windows: the file system takes either separator and any letter case
// itself, so a name only has to be UTF-8, as the whole command is on every system (a
// code page of the system could not name every game folder).
#include "text_win32.h"
#include "vxpatch/command.h"

namespace vxpatch {

std::string ResolveGamePath(std::string_view path) {
  std::wstring wide;
  if (!win32::Widen(path, CP_UTF8, &wide)) return {};  // no such name: reported missing
  return std::string(path);
}

}  // namespace vxpatch
