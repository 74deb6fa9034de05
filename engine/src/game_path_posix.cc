// Game notation on POSIX, where names are case-sensitive.
#include <dirent.h>
#include <sys/stat.h>

#include "vxpatch/command.h"
#include "vxpatch/paths.h"

namespace vxpatch {

std::string ResolveGamePath(std::string_view path) {
  std::string out;
  if (!path.empty() && (path[0] == '/' || path[0] == '\\')) out.push_back('/');
  size_t start = 0;
  bool missing = false;
  for (size_t i = 0; i <= path.size(); ++i) {
    if (i < path.size() && path[i] != '/' && path[i] != '\\') continue;
    std::string part(path.substr(start, i - start));
    start = i + 1;
    if (part.empty()) continue;
    std::string candidate = out;
    if (!candidate.empty() && candidate.back() != '/') candidate.push_back('/');
    struct stat st;
    if (!missing && part != "." && part != ".." && lstat((candidate + part).c_str(), &st) != 0) {
      // Pick the smallest matching name so that the choice does not depend on the
      // order in which the folder lists its entries.
      std::string folded = FoldCase(part), found;
      if (DIR* dir = opendir(out.empty() ? "." : out.c_str())) {
        while (dirent* entry = readdir(dir)) {
          std::string name = entry->d_name;
          if (FoldCase(name) == folded && (found.empty() || name < found)) found = name;
        }
        closedir(dir);
      }
      if (found.empty()) {
        missing = true;
      } else {
        part = found;
      }
    }
    out = candidate + part;
  }
  return out;
}

}  // namespace vxpatch
