/*
 * Splits a command line into a target folder, a patch file and the -u switch, and matches a path
 * to the names on disk when letter case or separators differ. The two functions share no state:
 * parsing stores the names just as written and never touches the disk, while resolving reads
 * folders but opens no file.
 */
#include "vxpatch/command.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <vector>

#include "vxpatch/paths.h"

namespace vxpatch {

Status ParseCommand(std::string_view text, Command* command) {
  *command = Command();
  std::vector<std::string> names;
  size_t i = 0;
  while (true) {
    while (i < text.size() &&
           (text[i] == ' ' || text[i] == '\t' || text[i] == '\r' || text[i] == '\n')) {
      ++i;
    }
    if (i == text.size()) break;
    if (text[i] == '"') {
      const size_t close = text.find('"', i + 1);
      if (close == std::string_view::npos) return Fail(kBadCommand, "unterminated quote");
      // There are no escapes inside quotes, and a closing quote ends the name even without a
      // blank: "a b"c gives the two names a b and c. An empty pair of quotes counts as a name.
      names.emplace_back(text.substr(i + 1, close - i - 1));
      i = close + 1;
      continue;
    }
    size_t end = i;
    while (end < text.size() && text[end] != ' ' && text[end] != '\t' && text[end] != '\r' &&
           text[end] != '\n' && text[end] != '"') {
      ++end;
    }
    std::string_view word = text.substr(i, end - i);
    i = end;
    // The word holds at least one character, since blanks and quotes were dealt with above. Quoted
    // names never get here, so they may begin with a dash.
    if (word[0] == '-') {
      if (FoldCase(word) == "-u") {
        command->skip_new = true;
      } else {
        return Fail(kBadCommand, "unknown option", word);
      }
      continue;
    }
    names.emplace_back(word);
  }
  if (names.size() != 2) {
    return Fail(kBadCommand, names.size() < 2 ? "target folder and patch file expected"
                                              : "only one folder and one patch file may be named");
  }
  command->target = std::move(names[0]);
  command->patch = std::move(names[1]);
  return {};
}

std::string ResolveGamePath(std::string_view path) {
  std::string out;
  if (!path.empty() && (path[0] == '/' || path[0] == '\\')) out.push_back('/');
  size_t start = 0;
  // Once a part has no match, the later parts are appended as written without looking at the disk.
  // With only Data present, data\New\x becomes Data/New/x.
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
