// Game notation on Windows: the file system takes either separator and any letter case
// itself, so a name only changes from the updater's code page to the engine's UTF-8.
#include "text_win32.h"
#include "vxpatch/command.h"

namespace vxpatch {

std::string ResolveGamePath(std::string_view path, CodePage code_page) {
  std::wstring wide;
  std::string utf8;
  if (!win32::Widen(path, code_page == CodePage::kOem ? CP_OEMCP : CP_ACP, &wide) ||
      !win32::ToUtf8(wide, &utf8)) {
    return {};  // no such folder or file: the apply reports it missing
  }
  return utf8;
}

}  // namespace vxpatch
